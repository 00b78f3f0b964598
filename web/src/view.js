// The 3D view: one mesh whose attributes are replaced on every change, the
// faint row and profile lines of the preview picture, orbit, zoom and pan.
import {
  BufferAttribute, BufferGeometry, Color, DirectionalLight, HemisphereLight, LineBasicMaterial, LineSegments,
  Mesh, MeshStandardMaterial, PerspectiveCamera, Scene, Sphere, SRGBColorSpace, Vector3, WebGLRenderer,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';

let renderer, scene, camera, controls, mesh, lines, container;
let lastRadius = 0;

export function init(element) {
  container = element;
  renderer = new WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
  renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
  container.appendChild(renderer.domElement);
  scene = new Scene();
  scene.background = new Color(0xdde3ea);
  camera = new PerspectiveCamera(35, 1, 0.01, 1000);
  camera.position.set(2.6, 2.0, 4.2);
  controls = new OrbitControls(camera, renderer.domElement);
  controls.listenToKeyEvents(container);  // arrow keys pan while the view has focus
  controls.addEventListener('change', requestRender);

  scene.add(new HemisphereLight(0xffffff, 0x8090a0, 1.6));
  const key = new DirectionalLight(0xffffff, 1.8);
  key.position.set(-3, 5, 4);
  scene.add(key);
  const fill = new DirectionalLight(0xffffff, 0.5);
  fill.position.set(4, 2, -3);
  scene.add(fill);

  mesh = new Mesh(new BufferGeometry(), new MeshStandardMaterial({ roughness: 0.6 }));
  lines = new LineSegments(new BufferGeometry(),
    new LineBasicMaterial({ color: 0x1c2430, transparent: true, opacity: 0.25 }));
  scene.add(mesh, lines);
  new ResizeObserver(resize).observe(container);
  resize();
}

function resize() {
  const width = container.clientWidth || 1, height = container.clientHeight || 1;
  renderer.setSize(width, height, false);
  renderer.domElement.style.width = '100%';
  renderer.domElement.style.height = '100%';
  camera.aspect = width / height;
  camera.updateProjectionMatrix();
  render();
}

export function render() {
  if (renderer) renderer.render(scene, camera);
}

// Draws once at the next frame, however many changes come before it: input
// events while a slider moves can outpace the display.
let frameRequested = false;
function requestRender() {
  if (frameRequested) return;
  frameRequested = true;
  requestAnimationFrame(() => {
    frameRequested = false;
    render();
  });
}

// Replaces the shape; the camera is fitted again when the shape's size
// changed markedly, or when asked.
export function show(shape, { fit = false } = {}) {
  const g = mesh.geometry;
  g.setAttribute('position', new BufferAttribute(shape.mesh.positions, 3));
  g.setAttribute('normal', new BufferAttribute(shape.mesh.normals, 3));
  g.setIndex(new BufferAttribute(shape.mesh.index, 1));
  // The bounds are known: the sphere around them serves the camera and
  // culling without another pass over the vertices (z-up turned to y-up).
  const { low, high } = shape.facts;
  const center = new Vector3((low[0] + high[0]) / 2, (low[2] + high[2]) / 2, -(low[1] + high[1]) / 2);
  const half = new Vector3(high[0] - low[0], high[2] - low[2], high[1] - low[1]).multiplyScalar(0.5);
  g.boundingSphere = new Sphere(center, half.length());

  lines.geometry.setAttribute('position', new BufferAttribute(shape.lines, 3));
  lines.geometry.boundingSphere = g.boundingSphere.clone();

  const sphere = g.boundingSphere ?? new Sphere(new Vector3(), 1);
  const radius = Number.isFinite(sphere.radius) && sphere.radius > 0 ? sphere.radius : 1;
  if (fit || lastRadius === 0 || radius > lastRadius * 1.5 || radius < lastRadius / 1.5) fitCamera(sphere, radius);
  requestRender();
}

function fitCamera(sphere, radius) {
  lastRadius = radius;
  const center = Number.isFinite(sphere.center.x) ? sphere.center : new Vector3();
  const distance = radius / Math.sin((camera.fov * Math.PI) / 360) * 1.15;
  const direction = new Vector3(0.52, 0.42, 0.74).normalize();
  camera.position.copy(center).addScaledVector(direction, distance);
  camera.near = distance / 100;
  camera.far = distance * 100;
  camera.updateProjectionMatrix();
  controls.target.copy(center);
  controls.update();
}

export function fit() {
  const sphere = mesh.geometry.boundingSphere;
  if (sphere) fitCamera(sphere, sphere.radius > 0 ? sphere.radius : 1);
  render();
}

// The shape's colour, as the preview picture uses it.
export function setColour([r, g, b]) {
  if (mesh) mesh.material.color.setRGB(r, g, b, SRGBColorSpace);
  requestRender();
}

export function setLines(visible) {
  lines.visible = visible;
  requestRender();
}

export function setFlat(flat) {
  mesh.material.flatShading = flat;
  mesh.material.needsUpdate = true;
  requestRender();
}

export function picture() {
  render();
  return new Promise((resolve) => renderer.domElement.toBlob(resolve, 'image/png'));
}
