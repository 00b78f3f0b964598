// The 3D view: one mesh whose attributes are replaced on every change, the
// faint row and profile lines of the preview picture, a ground grid and an
// axes marker, orbit, zoom and pan by pointer and by keyboard, and the
// front, top, side and iso cameras.
import {
  AxesHelper, BufferAttribute, BufferGeometry, Color, DirectionalLight, GridHelper, Group, HemisphereLight,
  LineBasicMaterial, LineSegments, Mesh, MeshStandardMaterial, PerspectiveCamera, Scene, Sphere, Spherical,
  SRGBColorSpace, Vector3, WebGLRenderer,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';

let renderer, scene, camera, controls, mesh, lines, container, ground;
let lastRadius = 0;
let groundSpacing = 0;

export function init(element) {
  container = element;
  renderer = new WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
  renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
  container.appendChild(renderer.domElement);
  scene = new Scene();
  // Dark enough that the shape stands out (contrast about 5:1 to its colour).
  scene.background = new Color(0x242d3a);
  camera = new PerspectiveCamera(35, 1, 0.01, 1000);
  camera.position.set(2.6, 2.0, 4.2);
  controls = new OrbitControls(camera, renderer.domElement);
  controls.addEventListener('change', requestRender);
  container.addEventListener('keydown', onKey);
  // A vertical swipe on a phone scrolls the page; two fingers turn and zoom.
  renderer.domElement.style.touchAction = 'pan-y';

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
  ground = new Group();
  scene.add(mesh, lines, ground);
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
  if (fit || lastRadius === 0 || radius > lastRadius * 1.5 || radius < lastRadius / 1.5) {
    fitCamera(sphere, radius);
    if (Number.isFinite(radius) && Number.isFinite(sphere.center.x)) placeGround(sphere, radius);
  }
  requestRender();
}

/* The ground grid under the shape, its spacing a round number of the
   shape's units, and the axes marker at its centre (x red, y-up green,
   z blue, as three.js draws them). */
function placeGround(sphere, radius) {
  ground.clear();
  const step = 10 ** Math.floor(Math.log10(radius / 2));
  const spacing = radius / step >= 10 ? step * 5 : radius / step >= 4 ? step * 2 : step;
  groundSpacing = spacing;
  const cells = Math.max(4, 2 * Math.ceil((radius * 1.6) / spacing));
  const grid = new GridHelper(cells * spacing, cells, 0x7a8699, 0xb9c3d0);
  const axes = new AxesHelper(radius * 0.5);
  const floor = sphere.center.y - radius;
  grid.position.set(sphere.center.x, floor, sphere.center.z);
  axes.position.set(sphere.center.x, floor, sphere.center.z);
  ground.add(grid, axes);
}

// The ground grid's spacing, in the shape's units.
export function gridSpacing() {
  return groundSpacing;
}

function onKey(event) {
  const distance = camera.position.distanceTo(controls.target);
  const offset = new Vector3().subVectors(camera.position, controls.target);
  const turn = Math.PI / 18;
  if (event.key === '+' || event.key === '=' || event.key === '-' || event.key === '_') {
    offset.multiplyScalar(event.key === '+' || event.key === '=' ? 0.85 : 1 / 0.85);
    camera.position.copy(controls.target).add(offset);
  } else if (event.key.startsWith('Arrow') && event.shiftKey) {
    // Pan: the camera and its target move together across the view.
    const right = new Vector3().setFromMatrixColumn(camera.matrix, 0);
    const up = new Vector3().setFromMatrixColumn(camera.matrix, 1);
    const step = distance * 0.05;
    const move = { ArrowLeft: right.multiplyScalar(-step), ArrowRight: right.multiplyScalar(step),
      ArrowUp: up.multiplyScalar(step), ArrowDown: up.multiplyScalar(-step) }[event.key];
    camera.position.add(move);
    controls.target.add(move);
  } else if (event.key.startsWith('Arrow')) {
    const spherical = new Spherical().setFromVector3(offset);
    if (event.key === 'ArrowLeft') spherical.theta -= turn;
    if (event.key === 'ArrowRight') spherical.theta += turn;
    if (event.key === 'ArrowUp') spherical.phi = Math.max(0.05, spherical.phi - turn);
    if (event.key === 'ArrowDown') spherical.phi = Math.min(Math.PI - 0.05, spherical.phi + turn);
    camera.position.copy(controls.target).add(offset.setFromSpherical(spherical));
  } else {
    return;
  }
  event.preventDefault();
  controls.update();
  requestRender();
}

// The camera from the front, the top, the side, or at an angle (iso).
export function look(side) {
  const sphere = mesh.geometry.boundingSphere;
  if (!sphere) return;
  const directions = { front: [0, 0, 1], top: [0, 1, 0.0001], side: [1, 0, 0], iso: [0.52, 0.42, 0.74] };
  fitCamera(sphere, sphere.radius > 0 ? sphere.radius : 1, new Vector3(...directions[side]).normalize());
  render();
}

export function setGround(visible) {
  ground.visible = visible;
  requestRender();
}

function fitCamera(sphere, radius, direction = new Vector3(0.52, 0.42, 0.74).normalize()) {
  lastRadius = radius;
  const center = Number.isFinite(sphere.center.x) ? sphere.center : new Vector3();
  const distance = radius / Math.sin((camera.fov * Math.PI) / 360) * 1.05;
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
