// The 3D view: one mesh whose geometry is replaced on every change, the
// faint row and profile lines of the preview picture, a ground grid and an
// axes marker, an optional print bed, orbit, zoom and pan by pointer and by
// keyboard, the front, top, side and iso cameras, and up to four pinned
// shapes beside it. Whatever is replaced is disposed of, so that its GPU
// buffers are freed: long use keeps the same few buffers.
//
// The view is an object of its own (state.view): its scene, camera and GPU
// objects, the shapes it shows and how it shows them. What it draws of the
// page's state (the real size, the print bed) it reads from the state when
// it lays the ground out, and keeps no copy of.
import {
  AxesHelper, BufferAttribute, BufferGeometry, Color, DirectionalLight, DoubleSide, EdgesGeometry, GridHelper, Group,
  HemisphereLight, LineBasicMaterial, LineSegments, Mesh, MeshBasicMaterial, MeshStandardMaterial, PerspectiveCamera,
  PlaneGeometry, Scene, Sphere, Spherical, SRGBColorSpace, Vector3, WebGLRenderer,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { meshScale } from './height.js';
import { state } from './state.js';

const kIso = new Vector3(0.52, 0.42, 0.74).normalize();
const kDirections = { front: [0, 0, 1], top: [0, 1, 0.0001], side: [1, 0, 0], iso: [0.52, 0.42, 0.74] };
// Shapes are drawn in view units, the shape's units over a power of two
// that the largest shape in view chooses: far from unit size (Depth 1e36
// makes a shape some 1e34 across) the camera's planes and the lighting's
// squared lengths pass what the GPU's floats hold, and a frame takes a
// minute. Within 2^10 of unit size a shape is drawn as it is.
const kUnitRange = 2 ** 10;

function disposeTree(object) {
  object.traverse((o) => {
    o.geometry?.dispose();
    if (o.material) for (const m of [o.material].flat()) m.dispose();
  });
}

// The bounding sphere of a shape's mesh, from its facts (z-up turned to
// y-up), in the shape's units, without another pass over the vertices.
function sphereOf(shape) {
  const { low, high } = shape.facts;
  const center = new Vector3((low[0] + high[0]) / 2, (low[2] + high[2]) / 2, -(low[1] + high[1]) / 2);
  const half = new Vector3(high[0] - low[0], high[2] - low[2], high[1] - low[1]).multiplyScalar(0.5);
  return new Sphere(center, half.length());
}

const usable = (sphere) => Number.isFinite(sphere.radius) && sphere.radius > 0 && Number.isFinite(sphere.center.x);

// A new geometry for an object, the old one disposed of (its GPU buffers
// freed).
function replaceGeometry(object, attributes, index = null) {
  const g = new BufferGeometry();
  for (const [name, array] of Object.entries(attributes)) g.setAttribute(name, new BufferAttribute(array, 3));
  if (index) g.setIndex(new BufferAttribute(index, 1));
  object.geometry.dispose();
  object.geometry = g;
  return g;
}

// Coordinates over a power of two: exact in floats.
function scaled(values, unit) {
  if (unit === 1) return values;
  const out = new Float32Array(values.length);
  const factor = 1 / unit;
  for (let k = 0; k < values.length; ++k) out[k] = values[k] * factor;
  return out;
}

// The parts of the canvas, one per shape: side by side, or two by two for
// three or four shapes in a narrow view.
function cells(width, height, n) {
  const columns = n <= 2 || width / height >= 2.2 ? n : 2;
  const rows = Math.ceil(n / columns);
  const w = width / columns, h = height / rows;
  return Array.from({ length: n }, (_, k) => ({ x: (k % columns) * w, y: Math.floor(k / columns) * h, w, h }));
}

// Makes the view in `element`.
export function createView(element) {
  return new View(element);
}

class View {
  constructor(container) {
    this.container = container;
    this.slots = [];         // the shapes in view (newSlot)
    this.unit = 1;           // the shape's units in a view unit
    this.lastRadius = 0;     // the radius the camera was last fitted to, in view units
    this.groundSpacing = 0;  // the ground's squares, in millimetres
    this.colour = null;
    this.showLines = true;
    this.showGround = true;
    this.flatShading = false;
    this.frameRequested = false;

    this.renderer = new WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
    this.renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
    container.appendChild(this.renderer.domElement);
    this.scene = new Scene();
    // Dark enough that the shape stands out (contrast about 5:1 to its colour).
    this.scene.background = new Color(0x242d3a);
    this.camera = new PerspectiveCamera(35, 1, 0.01, 1000);
    this.camera.position.set(2.6, 2.0, 4.2);
    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    this.controls.addEventListener('change', () => this.requestRender());
    container.addEventListener('keydown', (e) => this.onKey(e));
    // A vertical swipe on a phone scrolls the page; two fingers turn and zoom.
    this.renderer.domElement.style.touchAction = 'pan-y';
    this.addLights();

    this.newSlot();
    this.labels = document.createElement('div');
    this.labels.className = 'view-labels';
    this.labels.setAttribute('aria-hidden', 'true');
    container.style.position = 'relative';
    container.appendChild(this.labels);
    new ResizeObserver(() => this.resize()).observe(container);
    this.resize();
  }

  addLights() {
    this.scene.add(new HemisphereLight(0xffffff, 0x8090a0, 1.6));
    const keyLight = new DirectionalLight(0xffffff, 1.8);
    keyLight.position.set(-3, 5, 4);
    const fillLight = new DirectionalLight(0xffffff, 0.5);
    fillLight.position.set(4, 2, -3);
    this.scene.add(keyLight, fillLight);
  }

  // --- The shapes in view -------------------------------------------------

  // A shape's place in the view: the current one first, then the pinned
  // ones. Each has its mesh, its grid lines and its ground in a group;
  // pinned groups are moved so that their centres sit on the current
  // shape's, and one camera looks at each in its own part of the canvas.
  newSlot() {
    const mesh = new Mesh(new BufferGeometry(), new MeshStandardMaterial({ roughness: 0.6, flatShading: this.flatShading }));
    if (this.colour) mesh.material.color.setRGB(...this.colour, SRGBColorSpace);
    const lines = new LineSegments(new BufferGeometry(),
      new LineBasicMaterial({ color: 0x1c2430, transparent: true, opacity: 0.25 }));
    lines.visible = this.showLines;
    // The ground: a grid of unit squares scaled to the spacing (made again
    // only when the number of squares changes), the axes, and the bed.
    const ground = new Group();
    ground.visible = this.showGround;
    const axes = new AxesHelper(1);
    ground.add(axes);
    const bed = new Group();
    const plane = new PlaneGeometry(1, 1).rotateX(-Math.PI / 2);
    bed.add(new Mesh(plane, new MeshBasicMaterial({ color: 0x5f8fd0, transparent: true, opacity: 0.18,
      side: DoubleSide, depthWrite: false })));
    bed.add(new LineSegments(new EdgesGeometry(plane), new LineBasicMaterial({ color: 0x8fb8ff })));
    bed.visible = false;
    const group = new Group();
    group.add(mesh, lines, ground, bed);
    this.scene.add(group);
    const slot = { group, mesh, lines, ground, axes, grid: null, cells: 0, bed, shape: null,
      sphere: new Sphere(new Vector3(), 1), floor: NaN };
    this.slots.push(slot);
    return slot;
  }

  // Fills a slot's geometry from its shape, in view units. A shape that
  // floats cannot hold (the page says why) is not drawn: its part of the
  // view stays empty.
  fill(slot) {
    const { shape } = slot;
    const drawn = !shape.floatsCannot;
    const empty = new Float32Array(0);
    const sphere = sphereOf(shape);
    slot.sphere = drawn ? new Sphere(sphere.center.divideScalar(this.unit), sphere.radius / this.unit)
      : new Sphere(new Vector3(), 1);
    slot.floor = drawn ? shape.facts.low[2] / this.unit : NaN;
    const g = replaceGeometry(slot.mesh, { position: drawn ? scaled(shape.mesh.positions, this.unit) : empty,
      normal: drawn ? shape.mesh.normals : empty }, drawn ? shape.mesh.index : new Uint32Array(0));
    g.boundingSphere = slot.sphere;
    replaceGeometry(slot.lines, { position: drawn ? scaled(shape.lines, this.unit) : empty }).boundingSphere =
      slot.sphere.clone();
  }

  // Chooses the view unit for the largest shape in view; the slots are
  // filled again when it changes. Returns whether it changed.
  chooseUnit() {
    const radii = this.slots.filter((slot) => slot.shape && !slot.shape.floatsCannot)
      .map((slot) => sphereOf(slot.shape)).filter(usable).map((sphere) => sphere.radius);
    if (radii.length === 0) return false;
    const radius = Math.max(...radii);
    const within = (unit) => radius / unit <= kUnitRange && radius / unit >= 1 / kUnitRange;
    if (within(this.unit)) return false;
    this.unit = within(1) ? 1 : 2 ** Math.round(Math.log2(radius));
    for (const slot of this.slots) if (slot.shape) this.fill(slot);
    return true;
  }

  // The largest radius of the shapes in view.
  radiusOfAll() {
    const radii = this.slots.map((slot) => slot.sphere).filter(usable).map((sphere) => sphere.radius);
    return radii.length ? Math.max(...radii) : 1;
  }

  // Replaces the current shape; the camera is fitted again when its size
  // changed markedly, or when asked.
  show(shape, { fit = false } = {}) {
    this.slots[0].shape = shape;
    const rescaled = this.chooseUnit();
    if (!rescaled) this.fill(this.slots[0]);
    const radius = this.radiusOfAll(), last = this.lastRadius;
    if (fit || rescaled || last === 0 || radius > last * 1.5 || radius < last / 1.5) {
      // From where the user turned the camera: a new shape is seen as the
      // last one was.
      this.fitCamera(radius, this.direction());
      this.arrange();
    } else if (this.slots.length > 1) {
      this.arrange();
    }
    this.requestRender();
  }

  // The pinned shapes shown beside the current one (none to end comparing).
  // The camera keeps its direction and its zoom; only its distance follows
  // the new parts of the canvas, so that each shape fits its part.
  pin(shapes, { fit = false } = {}) {
    const before = this.fitDistance(this.radiusOfAll());
    while (this.slots.length > 1 + shapes.length) {
      const slot = this.slots.pop();
      this.scene.remove(slot.group);
      disposeTree(slot.group);
    }
    while (this.slots.length < 1 + shapes.length) this.newSlot();
    shapes.forEach((shape, k) => { this.slots[k + 1].shape = shape; });
    const rescaled = this.chooseUnit();
    if (!rescaled) for (const slot of this.slots.slice(1)) this.fill(slot);
    if (fit || rescaled || this.lastRadius === 0) {
      this.fitCamera(this.radiusOfAll());
    } else {
      const { camera, controls } = this;
      const offset = new Vector3().subVectors(camera.position, controls.target);
      const zoom = offset.length() / before;
      this.lastRadius = this.radiusOfAll();
      camera.position.copy(controls.target).addScaledVector(offset.normalize(), zoom * this.fitDistance(this.lastRadius));
      controls.update();
    }
    this.arrange();
    this.render();
  }

  // --- The ground ---------------------------------------------------------

  // The page's real size or bed changed: the ground follows.
  followSize() {
    this.arrange();
    this.requestRender();
  }

  // Moves the pinned shapes onto the current one's centre and lays a ground
  // under each, all with one spacing.
  arrange() {
    const center = usable(this.slots[0].sphere) ? this.slots[0].sphere.center : new Vector3();
    const radius = this.radiusOfAll();
    for (const [k, slot] of this.slots.entries()) {
      if (k > 0 && usable(slot.sphere)) slot.group.position.subVectors(center, slot.sphere.center);
      this.placeGround(slot, usable(slot.sphere) ? slot.sphere : new Sphere(center, radius), radius);
    }
  }

  /* The ground grid under a shape, its spacing a round number of
     millimetres (a download's units print as millimetres), and the axes
     marker at its centre (x red, y-up green, z blue, as three.js draws
     them); the print bed around it. */
  placeGround(slot, sphere, radius) {
    const mmPerUnit = meshScale() * this.unit;  // millimetres in a view unit
    const step = 10 ** Math.floor(Math.log10((radius * mmPerUnit) / 2));
    const ratio = (radius * mmPerUnit) / step;
    const spacing = (ratio >= 10 ? step * 5 : ratio >= 4 ? step * 2 : step) / mmPerUnit;
    this.groundSpacing = spacing * mmPerUnit;
    const count = Math.max(4, 2 * Math.ceil((radius * 1.6) / spacing));
    if (count !== slot.cells) {
      if (slot.grid) {
        slot.ground.remove(slot.grid);
        disposeTree(slot.grid);
      }
      slot.grid = new GridHelper(count, count, 0x7a8699, 0xb9c3d0);
      slot.cells = count;
      slot.ground.add(slot.grid);
    }
    slot.grid.scale.setScalar(spacing);
    slot.axes.scale.setScalar(radius * 0.5);
    const floor = Number.isFinite(slot.floor) ? slot.floor : sphere.center.y - sphere.radius;
    slot.grid.position.set(sphere.center.x, floor, sphere.center.z);
    slot.axes.position.set(sphere.center.x, floor, sphere.center.z);
    const { bed } = state;
    slot.bed.visible = bed !== null;
    if (bed) {
      slot.bed.scale.set(bed[0] / mmPerUnit, 1, bed[1] / mmPerUnit);
      slot.bed.position.set(sphere.center.x, floor - radius * 1e-3, sphere.center.z);
    }
  }

  // The ground grid's spacing in millimetres.
  gridSpacing() {
    return this.groundSpacing;
  }

  setGround(visible) {
    this.showGround = visible;
    for (const slot of this.slots) slot.ground.visible = visible;
    this.requestRender();
  }

  // --- Drawing ------------------------------------------------------------

  resize() {
    const width = this.container.clientWidth || 1, height = this.container.clientHeight || 1;
    this.renderer.setSize(width, height, false);
    this.renderer.domElement.style.width = '100%';
    this.renderer.domElement.style.height = '100%';
    this.render();
  }

  render() {
    const { renderer, camera, container, slots } = this;
    const width = container.clientWidth || 1, height = container.clientHeight || 1;
    const parts = cells(width, height, slots.length);
    // The whole canvas is cleared first: a part that no shape uses (the
    // fourth of three) shows no picture left from before.
    renderer.setScissorTest(false);
    renderer.setViewport(0, 0, width, height);
    renderer.clear();
    renderer.setScissorTest(slots.length > 1);
    for (const [k, part] of parts.entries()) {
      for (const [j, slot] of slots.entries()) slot.group.visible = j === k;
      // WebGL counts rows from the bottom.
      const y = height - part.y - part.h;
      renderer.setViewport(part.x, y, part.w, part.h);
      renderer.setScissor(part.x, y, part.w, part.h);
      camera.aspect = part.w / part.h;
      camera.updateProjectionMatrix();
      renderer.render(this.scene, camera);
    }
    for (const slot of slots) slot.group.visible = true;
    this.label(parts);
    // Where the camera is, in the shape's units, for whoever needs to know
    // that it stayed.
    container.dataset.camera = [...camera.position.toArray(), ...this.controls.target.toArray()]
      .map((v) => (v * this.unit).toPrecision(6)).join(',');
  }

  // "Now", "Pin 1", ... over the parts of the canvas when there are several.
  label(parts) {
    this.labels.replaceChildren(...(parts.length > 1 ? parts.map((part, k) => {
      const label = document.createElement('span');
      label.textContent = k === 0 ? 'Now' : `Pin ${k}`;
      Object.assign(label.style, { left: `${part.x + 6}px`, top: `${part.y + 4}px` });
      return label;
    }) : []));
  }

  // Draws once at the next frame, however many changes come before it: input
  // events while a slider moves can outpace the display.
  requestRender() {
    if (this.frameRequested) return;
    this.frameRequested = true;
    requestAnimationFrame(() => {
      this.frameRequested = false;
      this.render();
    });
  }

  // The shapes' colour, as the preview picture uses it.
  setColour(rgb) {
    this.colour = rgb;
    for (const slot of this.slots) slot.mesh.material.color.setRGB(...rgb, SRGBColorSpace);
    this.requestRender();
  }

  setLines(visible) {
    this.showLines = visible;
    for (const slot of this.slots) slot.lines.visible = visible;
    this.requestRender();
  }

  setFlat(flat) {
    this.flatShading = flat;
    for (const slot of this.slots) {
      slot.mesh.material.flatShading = flat;
      slot.mesh.material.needsUpdate = true;
    }
    this.requestRender();
  }

  // --- The camera ---------------------------------------------------------

  // How far the camera must be for a sphere of `radius` to fit each part of
  // the canvas, across as well as up: a narrow part (a phone's, or one of
  // several shapes) needs the camera farther back.
  fitDistance(radius) {
    const width = this.container.clientWidth || 1, height = this.container.clientHeight || 1;
    const part = cells(width, height, this.slots.length)[0];
    const vertical = (this.camera.fov * Math.PI) / 360;
    const horizontal = Math.atan(Math.tan(vertical) * (part.w / part.h));
    return (radius / Math.sin(Math.min(vertical, horizontal))) * 1.05;
  }

  // The direction from the target to the camera; the first one before the
  // camera was first fitted.
  direction() {
    if (this.lastRadius === 0) return kIso.clone();
    const offset = this.camera.position.clone().sub(this.controls.target);
    return offset.lengthSq() > 0 && Number.isFinite(offset.lengthSq()) ? offset.normalize() : kIso.clone();
  }

  // The camera at the current shape's centre, from `direction`, far enough
  // back for a sphere of `radius`.
  fitCamera(radius, direction = kIso) {
    const { camera, controls } = this;
    this.lastRadius = radius;
    const center = Number.isFinite(this.slots[0].sphere.center.x) ? this.slots[0].sphere.center : new Vector3();
    const distance = this.fitDistance(radius);
    camera.position.copy(center).addScaledVector(direction, distance);
    camera.near = distance / 100;
    camera.far = distance * 100;
    camera.updateProjectionMatrix();
    controls.target.copy(center);
    controls.update();
  }

  fit() {
    this.fitCamera(this.radiusOfAll());
    this.render();
  }

  // The camera from the front, the top, the side, or at an angle (iso).
  look(side) {
    this.fitCamera(this.radiusOfAll(), new Vector3(...kDirections[side]).normalize());
    this.render();
  }

  // The keys of the view: + and - zoom, the arrows turn, Shift and the
  // arrows pan.
  onKey(event) {
    const { camera, controls } = this;
    const offset = new Vector3().subVectors(camera.position, controls.target);
    if (['+', '=', '-', '_'].includes(event.key)) {
      offset.multiplyScalar(event.key === '+' || event.key === '=' ? 0.85 : 1 / 0.85);
      camera.position.copy(controls.target).add(offset);
    } else if (event.key.startsWith('Arrow') && event.shiftKey) {
      this.pan(event.key, offset.length() * 0.05);
    } else if (event.key.startsWith('Arrow')) {
      this.turn(event.key, offset);
    } else {
      return;
    }
    event.preventDefault();
    controls.update();
    this.requestRender();
  }

  // The camera and its target move together across the view.
  pan(key, step) {
    const right = new Vector3().setFromMatrixColumn(this.camera.matrix, 0);
    const up = new Vector3().setFromMatrixColumn(this.camera.matrix, 1);
    const move = { ArrowLeft: right.multiplyScalar(-step), ArrowRight: right.multiplyScalar(step),
      ArrowUp: up.multiplyScalar(step), ArrowDown: up.multiplyScalar(-step) }[key];
    this.camera.position.add(move);
    this.controls.target.add(move);
  }

  // The camera turns around its target by ten degrees.
  turn(key, offset) {
    const step = Math.PI / 18;
    const spherical = new Spherical().setFromVector3(offset);
    if (key === 'ArrowLeft') spherical.theta -= step;
    if (key === 'ArrowRight') spherical.theta += step;
    if (key === 'ArrowUp') spherical.phi = Math.max(0.05, spherical.phi - step);
    if (key === 'ArrowDown') spherical.phi = Math.min(Math.PI - 0.05, spherical.phi + step);
    this.camera.position.copy(this.controls.target).add(offset.setFromSpherical(spherical));
  }
}
