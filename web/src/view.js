// The 3D view: one mesh whose geometry is replaced on every change, the
// faint row and profile lines of the preview picture, a ground grid and an
// axes marker, an optional print bed, orbit, zoom and pan by pointer and by
// keyboard, the front, top, side and iso cameras, and up to four pinned
// shapes beside it. Whatever is replaced is disposed of, so that its GPU
// buffers are freed: long use keeps the same few buffers.
import {
  AxesHelper, BufferAttribute, BufferGeometry, Color, DirectionalLight, DoubleSide, EdgesGeometry, GridHelper, Group,
  HemisphereLight, LineBasicMaterial, LineSegments, Mesh, MeshBasicMaterial, MeshStandardMaterial, PerspectiveCamera,
  PlaneGeometry, Scene, Sphere, Spherical, SRGBColorSpace, Vector3, WebGLRenderer,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';

const kIso = new Vector3(0.52, 0.42, 0.74).normalize();

function disposeTree(object) {
  object.traverse((o) => {
    o.geometry?.dispose();
    if (o.material) for (const m of [o.material].flat()) m.dispose();
  });
}

// Makes the view in `element`; returns its functions. Everything it keeps
// lives in this call's closure.
export function createView(element) {
  const container = element;
  let renderer, scene, camera, controls, labels;
  let lastRadius = 0;
  let groundSpacing = 0;
  let mmPerUnit = 0;  // the real size's millimetres per unit of the shape, or 0
  let bed = null;     // the print bed's width and depth in the shape's units, or null
  let colour = null;
  let showLines = true, showGround = true, flatShading = false;

  // The shapes in view: the current one first, then the pinned ones. Each has
  // its mesh, its grid lines and its ground in a group; pinned groups are
  // moved so that their centres sit on the current shape's, and one camera
  // looks at each in its own part of the canvas (linked cameras).
  const slots = [];
  function newSlot() {
    const mesh = new Mesh(new BufferGeometry(), new MeshStandardMaterial({ roughness: 0.6, flatShading }));
    if (colour) mesh.material.color.setRGB(...colour, SRGBColorSpace);
    const lines = new LineSegments(new BufferGeometry(),
      new LineBasicMaterial({ color: 0x1c2430, transparent: true, opacity: 0.25 }));
    lines.visible = showLines;
    // The ground: a grid of unit squares scaled to the spacing (made again
    // only when the number of squares changes), the axes, and the bed.
    const ground = new Group();
    ground.visible = showGround;
    const axes = new AxesHelper(1);
    const bedGroup = new Group();
    const plane = new PlaneGeometry(1, 1).rotateX(-Math.PI / 2);
    bedGroup.add(new Mesh(plane, new MeshBasicMaterial({ color: 0x5f8fd0, transparent: true, opacity: 0.18,
      side: DoubleSide, depthWrite: false })));
    bedGroup.add(new LineSegments(new EdgesGeometry(plane), new LineBasicMaterial({ color: 0x8fb8ff })));
    bedGroup.visible = false;
    ground.add(axes);
    const group = new Group();
    group.add(mesh, lines, ground, bedGroup);
    scene.add(group);
    const slot = { group, mesh, lines, ground, axes, grid: null, cells: 0, bed: bedGroup,
      sphere: new Sphere(new Vector3(), 1), floor: NaN };
    slots.push(slot);
    return slot;
  }

  function resize() {
    const width = container.clientWidth || 1, height = container.clientHeight || 1;
    renderer.setSize(width, height, false);
    renderer.domElement.style.width = '100%';
    renderer.domElement.style.height = '100%';
    render();
  }

  // The parts of the canvas, one per shape: side by side, or two by two for
  // three or four shapes in a narrow view.
  function cells(width, height, n = slots.length) {
    const columns = n <= 2 || width / height >= 2.2 ? n : 2;
    const rows = Math.ceil(n / columns);
    const w = width / columns, h = height / rows;
    return Array.from({ length: n }, (_, k) => ({ x: (k % columns) * w, y: Math.floor(k / columns) * h, w, h }));
  }

  function render() {
    if (!renderer) return;
    const width = container.clientWidth || 1, height = container.clientHeight || 1;
    const parts = cells(width, height);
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
      renderer.render(scene, camera);
    }
    for (const slot of slots) slot.group.visible = true;
    labels.replaceChildren(...(slots.length > 1 ? parts.map((part, k) => {
      const label = document.createElement('span');
      label.textContent = k === 0 ? 'Now' : `Pin ${k}`;
      Object.assign(label.style, { left: `${part.x + 6}px`, top: `${part.y + 4}px` });
      return label;
    }) : []));
    // Where the camera is, for whoever needs to know that it stayed.
    container.dataset.camera = [...camera.position.toArray(), ...controls.target.toArray()].map((v) => v.toPrecision(6)).join(',');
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

  // The bounding sphere of a shape's mesh, from its facts (z-up turned to
  // y-up), without another pass over the vertices.
  function sphereOf(shape) {
    const { low, high } = shape.facts;
    const center = new Vector3((low[0] + high[0]) / 2, (low[2] + high[2]) / 2, -(low[1] + high[1]) / 2);
    const half = new Vector3(high[0] - low[0], high[2] - low[2], high[1] - low[1]).multiplyScalar(0.5);
    return new Sphere(center, half.length());
  }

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

  // A shape that floats cannot hold (the page says why) is not drawn: its
  // part of the view stays empty.
  function fill(slot, shape) {
    const drawn = !shape.floatsCannot;
    const empty = new Float32Array(0);
    slot.sphere = drawn ? sphereOf(shape) : new Sphere(new Vector3(), 1);
    slot.floor = drawn ? shape.facts.low[2] : NaN;
    const g = replaceGeometry(slot.mesh, { position: drawn ? shape.mesh.positions : empty,
      normal: drawn ? shape.mesh.normals : empty }, drawn ? shape.mesh.index : new Uint32Array(0));
    g.boundingSphere = slot.sphere;
    replaceGeometry(slot.lines, { position: drawn ? shape.lines : empty }).boundingSphere = slot.sphere.clone();
  }

  const usable = (sphere) => Number.isFinite(sphere.radius) && sphere.radius > 0 && Number.isFinite(sphere.center.x);

  // The largest radius of the shapes in view.
  function radiusOfAll() {
    const radii = slots.map((slot) => slot.sphere).filter(usable).map((sphere) => sphere.radius);
    return radii.length ? Math.max(...radii) : 1;
  }

  // Moves the pinned shapes onto the current one's centre and lays a ground
  // under each, all with one spacing.
  function arrange() {
    const center = usable(slots[0].sphere) ? slots[0].sphere.center : new Vector3();
    const radius = radiusOfAll();
    for (const [k, slot] of slots.entries()) {
      if (k > 0 && usable(slot.sphere)) slot.group.position.subVectors(center, slot.sphere.center);
      placeGround(slot, usable(slot.sphere) ? slot.sphere : new Sphere(center, radius), radius);
    }
  }

  // Replaces the current shape; the camera is fitted again when its size
  // changed markedly, or when asked.
  function show(shape, { fit = false } = {}) {
    fill(slots[0], shape);
    const radius = radiusOfAll();
    if (fit || lastRadius === 0 || radius > lastRadius * 1.5 || radius < lastRadius / 1.5) {
      fitCamera(slots[0].sphere, radius);
      arrange();
    } else if (slots.length > 1) {
      arrange();
    }
    requestRender();
  }

  // The pinned shapes shown beside the current one (none to end comparing).
  // The camera keeps its direction and its zoom; only its distance follows
  // the new parts of the canvas, so that each shape fits its part.
  function pin(shapes, { fit = false } = {}) {
    const before = fitDistance(radiusOfAll());
    while (slots.length > 1 + shapes.length) {
      const slot = slots.pop();
      scene.remove(slot.group);
      disposeTree(slot.group);
    }
    while (slots.length < 1 + shapes.length) newSlot();
    shapes.forEach((shape, k) => fill(slots[k + 1], shape));
    if (fit || lastRadius === 0) {
      fitCamera(slots[0].sphere, radiusOfAll());
    } else {
      const offset = new Vector3().subVectors(camera.position, controls.target);
      const zoom = offset.length() / before;
      lastRadius = radiusOfAll();
      camera.position.copy(controls.target).addScaledVector(offset.normalize(), zoom * fitDistance(lastRadius));
      controls.update();
    }
    arrange();
    render();
  }

  // Sets the millimetres per unit of the shape (0 for none): the ground's
  // spacing is then a round number of millimetres.
  function setRealSize(mm) {
    if (mm === mmPerUnit) return;
    mmPerUnit = mm;
    arrange();
    requestRender();
  }

  // The print bed under the shapes, its width and depth in the shape's
  // units; null for none.
  function setBed(size) {
    if (JSON.stringify(size) === JSON.stringify(bed)) return;
    bed = size;
    arrange();
    requestRender();
  }

  /* The ground grid under a shape, its spacing a round number of
     millimetres when the real size is set, else of the shape's units, and the
     axes marker at its centre (x red, y-up green, z blue, as three.js draws
     them); the bed around it. */
  function placeGround(slot, sphere, radius) {
    const scale = mmPerUnit > 0 ? mmPerUnit : 1;
    const step = 10 ** Math.floor(Math.log10((radius * scale) / 2));
    const ratio = (radius * scale) / step;
    const spacing = (ratio >= 10 ? step * 5 : ratio >= 4 ? step * 2 : step) / scale;
    groundSpacing = spacing * scale;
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
    slot.bed.visible = bed !== null;
    if (bed) {
      slot.bed.scale.set(bed[0], 1, bed[1]);
      slot.bed.position.set(sphere.center.x, floor - radius * 1e-3, sphere.center.z);
    }
  }

  // The ground grid's spacing: in millimetres when the real size is set, else
  // in the shape's units.
  function gridSpacing() {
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
  function look(side) {
    const directions = { front: [0, 0, 1], top: [0, 1, 0.0001], side: [1, 0, 0], iso: [0.52, 0.42, 0.74] };
    fitCamera(slots[0].sphere, radiusOfAll(), new Vector3(...directions[side]).normalize());
    render();
  }

  function setGround(visible) {
    showGround = visible;
    for (const slot of slots) slot.ground.visible = visible;
    requestRender();
  }

  // How far the camera must be for a sphere of `radius` to fit each part of
  // the canvas, across as well as up: a narrow part (a phone's, or one of
  // several shapes) needs the camera farther back.
  function fitDistance(radius) {
    const width = container.clientWidth || 1, height = container.clientHeight || 1;
    const part = cells(width, height)[0];
    const vertical = (camera.fov * Math.PI) / 360;
    const horizontal = Math.atan(Math.tan(vertical) * (part.w / part.h));
    return (radius / Math.sin(Math.min(vertical, horizontal))) * 1.05;
  }

  function fitCamera(sphere, radius, direction = kIso) {
    lastRadius = radius;
    const center = Number.isFinite(sphere.center.x) ? sphere.center : new Vector3();
    const distance = fitDistance(radius);
    camera.position.copy(center).addScaledVector(direction, distance);
    camera.near = distance / 100;
    camera.far = distance * 100;
    camera.updateProjectionMatrix();
    controls.target.copy(center);
    controls.update();
  }

  function fit() {
    fitCamera(slots[0].sphere, radiusOfAll());
    render();
  }

  // The shapes' colour, as the preview picture uses it.
  function setColour(rgb) {
    colour = rgb;
    for (const slot of slots) slot.mesh.material.color.setRGB(...rgb, SRGBColorSpace);
    requestRender();
  }

  function setLines(visible) {
    showLines = visible;
    for (const slot of slots) slot.lines.visible = visible;
    requestRender();
  }

  function setFlat(flat) {
    flatShading = flat;
    for (const slot of slots) {
      slot.mesh.material.flatShading = flat;
      slot.mesh.material.needsUpdate = true;
    }
    requestRender();
  }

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
  const keyLight = new DirectionalLight(0xffffff, 1.8);
  keyLight.position.set(-3, 5, 4);
  scene.add(keyLight);
  const fillLight = new DirectionalLight(0xffffff, 0.5);
  fillLight.position.set(4, 2, -3);
  scene.add(fillLight);

  newSlot();
  labels = document.createElement('div');
  labels.className = 'view-labels';
  labels.setAttribute('aria-hidden', 'true');
  container.style.position = 'relative';
  container.appendChild(labels);
  new ResizeObserver(resize).observe(container);
  resize();

  return { render, show, pin, setRealSize, setBed, gridSpacing, look, setGround, fit, setColour, setLines, setFlat };
}
