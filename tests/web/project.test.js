// The project file (web/project.js) as the page reads and writes it
// (web/files.js, with the page's own bounds): a scene written and read
// back is the same scene byte for byte, whatever the download was called;
// its layout is what the README says, for any ZIP tool; and a file that is
// not a project, or a hostile one, is refused before it costs time or
// memory.
//
//   node --test tests/web/
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const zlib = require('node:zlib');
// A browser's File, which the tests hand the page and the page makes of a
// project's entries: a global from Node.js 20 on, which Debian 12's Node.js
// 18 keeps in node:buffer only.
globalThis.File ??= require('node:buffer').File;
const fflate = require('../../web/fflate.js');
const project = require('../../web/project.js');
const files = require('../../web/files.js');
const cp932 = require('../../web/cp932.js');

const MiB = 1 << 20;
const sjis = (text) => cp932.encode(text).bytes;
const bytes = (...values) => Uint8Array.from(values);
function noise(size, seed) {
  const out = new Uint8Array(size);
  let x = seed;
  for (let n = 0; n < size; ++n) {
    x = (x * 1103515245 + 12345) >>> 0;
    out[n] = x >>> 24;
  }
  return out;
}

// A scene as the page holds it (files.writeProject's argument).
function scene(overrides = {}) {
  return {
    name: '場面１',
    answers: [sjis('背景１.MU'), sjis(''), sjis('N'), sjis('経路')],
    rest: null,
    inputEnded: false,
    // Names a browser renames on download, a device name, a Japanese one,
    // a percent sign, a name of dots, and bytes of every value.
    folder: new Map([
      ['経路.zh', sjis('0 0\r\n8 16\r\n')],
      ['.hidden', bytes(1, 2, 3)],
      ['A:B?C', bytes()],
      ['CON.zh', sjis('10 10\n')],
      ['100%.zh', bytes(0x25)],
      ['x.', bytes(9)],
      ['..zh', noise(70000, 1)],
    ]),
    pictures: [new File([noise(5000, 2)], 'はいけい.png'), null],
    ...overrides,
  };
}

// What files.readProject gives back, for comparing with a scene.
async function sceneOf(read) {
  assert.equal(read.refused, undefined, JSON.stringify(read.refused));
  return {
    name: read.name,
    answers: read.answers.answers.map((a) => Buffer.from(a).toString('hex')),
    rest: read.answers.rest === null ? null : Buffer.from(await read.answers.rest.arrayBuffer()).toString('hex'),
    inputEnded: read.inputEnded,
    folder: [...read.folder].map(([name, b]) => [name, Buffer.from(b).toString('hex')]),
    pictures: await Promise.all(read.pictures.map(async (p) => p && [p.name, Buffer.from(await p.arrayBuffer()).toString('hex')])),
  };
}

async function expected(original) {
  return {
    name: original.name,
    answers: original.answers.map((a) => Buffer.from(a).toString('hex')),
    rest: original.rest === null ? null : Buffer.from(await original.rest.arrayBuffer()).toString('hex'),
    inputEnded: original.inputEnded,
    folder: [...original.folder].map(([name, b]) => [name, Buffer.from(b).toString('hex')]),
    pictures: await Promise.all(original.pictures.map(async (p) => p && [p.name, Buffer.from(await p.arrayBuffer()).toString('hex')])),
  };
}

test('a scene written and read back is the same, whatever the file was called', async () => {
  const cases = {
    'Japanese names, both pictures, an ended input': scene({
      inputEnded: true, pictures: [new File([noise(3000, 3)], 'a.png'), new File([noise(10, 4)], '😀 pieces.png')],
    }),
    'nothing at all': scene({ name: 'SCENE1', answers: [], folder: new Map(), pictures: [null, null] }),
    // Answers beyond the 2000 the page reads stay as they were, unread.
    'more answers than are read': scene({
      answers: Array.from({ length: 2000 }, (_, n) => sjis(String(n))),
      rest: new Blob([sjis('2000\n2001\r\nlast')]),
    }),
  };
  for (const [label, original] of Object.entries(cases)) {
    const written = await files.writeProject(original);
    // As the browser may have renamed the download, or kept no name.
    for (const called of ['A_B_C-project (1).zip', 'hidden', '']) {
      const read = await files.readProject(new File([written], called));
      assert.deepEqual(await sceneOf(read), await expected(original), `${label}, as "${called}"`);
    }
  }
});

test('the layout is plain for any ZIP tool: the manifest, the answers, the files, the pictures', async () => {
  const original = scene();
  const entries = fflate.unzipSync(await files.writeProject(original));
  const manifest = JSON.parse(Buffer.from(entries['project.json']).toString('utf-8'));
  assert.deepEqual(manifest, {
    format: 'korvex-project',
    version: 1,
    name: '%8F%EA%96%CA%82P',
    inputEnded: false,
    files: ['%8Co%98H.zh', '.hidden', 'A%3AB%3FC', '%43ON.zh', '100%25.zh', 'x%2E', '..zh'],
    pictures: { background: 'はいけい.png', pieces: null },
  });
  // The answers as "Download the answers" gives them, each file under its
  // name, the picture as it was chosen; every entry's name is ASCII.
  assert.equal(Buffer.from(entries['answers.txt']).toString('latin1'),
    Buffer.from([...original.answers].flatMap((a) => [...a, 10])).toString('latin1'));
  assert.deepEqual(entries['files/%8Co%98H.zh'], original.folder.get('経路.zh'));
  assert.deepEqual(entries['pictures/background.png'], new Uint8Array(await original.pictures[0].arrayBuffer()));
  assert.deepEqual(Object.keys(entries).sort(), ['answers.txt', 'pictures/background.png', 'project.json',
    ...manifest.files.map((name) => `files/${name}`)].sort());
  // Each name stands for its bytes and no other.
  for (const [name] of original.folder) {
    assert.deepEqual(project.bytesOf(project.nameOf(sjis(name))), sjis(name), name);
  }
});

// --- Hostile and foreign files ----------------------------------------------------

// A ZIP written here, byte by byte, to say whatever a hostile one says:
// entries {path, data (as the ZIP holds it), method (0 stored, 8
// deflated), size (declared; the data's own by default), crc}.
// ZIP's CRC-32: zlib's from Node.js 20.15 on, worked out bit by bit on
// Debian 12's Node.js 18, which has none.
const crc32 = zlib.crc32 || ((data) => {
  let crc = ~0;
  for (const byte of data) {
    crc ^= byte;
    for (let bit = 0; bit < 8; ++bit) crc = (crc >>> 1) ^ (0xEDB88320 & -(crc & 1));
  }
  return ~crc >>> 0;
});

function rawZip(entries) {
  const locals = [];
  const records = [];
  let offset = 0;
  for (const entry of entries) {
    const path = Buffer.from(entry.path, 'latin1');
    const data = Buffer.from(entry.data);
    const method = entry.method || 0;
    const size = entry.size === undefined ? data.length : entry.size;
    const crc = entry.crc === undefined ? crc32(data) : entry.crc;
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034B50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(method, 8);
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(size, 22);
    local.writeUInt16LE(path.length, 26);
    const record = Buffer.alloc(46);
    record.writeUInt32LE(0x02014B50, 0);
    record.writeUInt16LE(20, 4);
    record.writeUInt16LE(20, 6);
    record.writeUInt16LE(method, 10);
    record.writeUInt32LE(crc, 16);
    record.writeUInt32LE(data.length, 20);
    record.writeUInt32LE(size, 24);
    record.writeUInt16LE(path.length, 28);
    record.writeUInt32LE(offset, 42);
    locals.push(local, path, data);
    records.push(record, path);
    offset += 30 + path.length + data.length;
  }
  const directory = Buffer.concat(records);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054B50, 0);
  end.writeUInt16LE(entries.length, 8);
  end.writeUInt16LE(entries.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return new Uint8Array(Buffer.concat([...locals, directory, end]));
}

const manifestOf = (fields = {}) => new TextEncoder().encode(JSON.stringify({
  format: 'korvex-project', version: 1, name: 'SCENE1', inputEnded: false, files: [],
  pictures: { background: null, pieces: null }, ...fields,
}));
// A project's entries: the manifest, naming `files`, and empty answers.
const projectEntries = (files = [], fields = {}) => [
  { path: 'project.json', data: manifestOf({ files, ...fields }) },
  { path: 'answers.txt', data: bytes() },
];

const refusalOf = async (data, name = 'x.zip') => {
  const read = await files.readProject(new File([data], name));
  return read.refused && read.refused.key;
};

test('a file that is not a project says so', async () => {
  const png = Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex');
  const zipOf = (entries) => rawZip(Object.entries(entries).map(([path, data]) => ({ path, data })));
  const cases = [
    ['empty', new Uint8Array(0), 'projectNotZip'],
    ['a PNG', png, 'projectNotZip'],
    ['an answers file', sjis('背景１.MU\n\nN\n'), 'projectNotZip'],
    ['a ZIP of something else', zipOf({ 'readme.txt': sjis('hello') }), 'notAProject'],
    ['a manifest of another format', zipOf({ 'project.json': new TextEncoder().encode('{"format":"other"}') }), 'notAProject'],
    ['a manifest that is no JSON', zipOf({ 'project.json': bytes(0x7B, 0xFF) }), 'notAProject'],
    ['a newer format', rawZip(projectEntries([], { version: 2 })), 'projectNewer'],
    ['no answers', zipOf({ 'project.json': manifestOf() }), 'projectBroken'],
    ['a file named but not there', rawZip(projectEntries(['A.zh'])), 'projectBroken'],
    ['a name that is no file name', rawZip([...projectEntries(['a%2Fb']), { path: 'files/a%2Fb', data: bytes() }]), 'projectBroken'],
    ['a script name cp932 has not', rawZip(projectEntries([], { name: '%FF%FF' })), 'projectBroken'],
    ['a name twice', rawZip([...projectEntries(['A.zh', 'A.zh']), { path: 'files/A.zh', data: bytes() }]), 'projectBroken'],
    ['an entry twice', rawZip([...projectEntries(), ...projectEntries()]), 'projectBroken'],
    ['a check that fails', rawZip([...projectEntries(['A.zh']), { path: 'files/A.zh', data: bytes(1), crc: 7 }]), 'projectBroken'],
    ['a method of its own', rawZip([...projectEntries(['A.zh']), { path: 'files/A.zh', data: bytes(1), method: 12 }]), 'projectBroken'],
    ['deflated data that is none', rawZip([...projectEntries(['A.zh']), { path: 'files/A.zh', data: bytes(0xFF, 0xFF, 0xFF), method: 8, size: 3 }]), 'projectBroken'],
  ];
  for (const [label, data, key] of cases) assert.equal(await refusalOf(data), key, label);
  // A good project cut short, or with a byte of its picture changed.
  const good = await files.writeProject(scene());
  assert.equal(await refusalOf(good.subarray(0, good.length - 30)), 'projectNotZip');
  const changed = Uint8Array.from(good);
  const picture = Buffer.from(changed).indexOf(Buffer.from(await scene().pictures[0].arrayBuffer()).subarray(0, 64));
  changed[picture + 10] ^= 1;
  assert.equal(await refusalOf(changed), 'projectBroken');
});

test('a path out of the folder is refused, wherever it stands', async () => {
  for (const path of ['files/../../x.zh', '../evil', 'files/..', '/etc/passwd', 'C:/x.zh', 'files\\x.zh']) {
    const read = await files.readProject(new File([rawZip([...projectEntries(), { path, data: bytes(1) }])], 'p.zip'));
    assert.deepEqual(read.refused, { key: 'projectBadPath', args: ['p.zip', path] }, path);
  }
});

test('declared sizes are checked before a byte is inflated, and held to while inflating', async () => {
  const file = (size, extra = {}) => rawZip([...projectEntries(['A.zh']), { path: 'files/A.zh', data: bytes(1), size, ...extra }]);
  // Sizes the page takes no file of: refused at once, whatever the data.
  const cases = [
    ['a file of 4 GiB', file(0xFFFFFFF0), 'tooLarge'],
    ['a file a byte over 64 MiB', file(64 * MiB + 1), 'tooLarge'],
    ['answers of 1 GiB', rawZip([projectEntries()[0], { path: 'answers.txt', data: bytes(), size: 1 << 30 }]), 'tooLarge'],
    ['a manifest of 1 GiB', rawZip([{ path: 'project.json', data: manifestOf(), size: 1 << 30 }]), 'projectBroken'],
    ['a picture of 1 GiB', rawZip([...projectEntries([], { pictures: { background: 'a.png', pieces: null } }),
      { path: 'pictures/background.png', data: bytes(), size: 1 << 30 }]), 'tooLarge'],
    ['files a byte over the folder\'s 128 MiB', rawZip([...projectEntries(['A.zh', 'B.zh', 'C.zh']),
      { path: 'files/A.zh', data: bytes(), size: 64 * MiB }, { path: 'files/B.zh', data: bytes(), size: 64 * MiB },
      { path: 'files/C.zh', data: bytes(), size: 1 }]), 'folderFull'],
  ];
  for (const [label, zip, key] of cases) {
    const started = Date.now();
    assert.equal(await refusalOf(zip), key, label);
    assert.ok(Date.now() - started < 1000, label);
  }
  // Data that inflates to 4 GiB, declared as 60 MiB: inflating stops at
  // the declared size, in a fraction of the time the whole would take.
  // (One piece of zeros, flushed to a whole byte without ending the data,
  // again and again, and an empty last block.)
  const piece = zlib.deflateRawSync(Buffer.alloc(16 * MiB), { level: 9, finishFlush: zlib.constants.Z_SYNC_FLUSH });
  const bomb = Buffer.concat([...Array(256).fill(piece), bytes(0x03, 0x00)]);
  assert.equal(zlib.inflateRawSync(bomb.subarray(0, piece.length * 2), { finishFlush: zlib.constants.Z_SYNC_FLUSH }).length,
    32 * MiB);
  const started = Date.now();
  assert.equal(await refusalOf(rawZip([...projectEntries(['A.zh']),
    { path: 'files/A.zh', data: bomb, method: 8, size: 60 * MiB }])), 'projectBroken');
  assert.ok(Date.now() - started < 3000, `${Date.now() - started} ms`);
});

test('more entries than a project can have are refused before they are read', async () => {
  const many = [...projectEntries()];
  for (let n = 0; many.length <= project.kMostEntries; ++n) many.push({ path: `files/${n}`, data: bytes() });
  const read = await files.readProject(new File([rawZip(many)], 'many.zip'));
  assert.deepEqual(read.refused, { key: 'projectTooManyEntries', args: ['many.zip', project.kMostEntries] });
});

test('a file dropped on the page is told a project by its first bytes, whatever it is called', async () => {
  const png = Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex');
  const emptyZip = bytes(0x50, 0x4B, 5, 6, ...new Array(18).fill(0));
  const cases = [
    ['a project file', await files.writeProject(scene()), true],
    ['a ZIP of something else', rawZip([{ path: 'readme.txt', data: sjis('hello') }]), true],
    ['an empty ZIP', emptyZip, true],
    ['a script', sjis('G:Display(0);\r\n'), false],
    ['a PNG', png, false],
    ['a ZIP cut after its first two bytes', bytes(0x50, 0x4B), false],
    ['a spanned ZIP\'s marker', bytes(0x50, 0x4B, 7, 8, 0x50, 0x4B, 3, 4), false],
    ['nothing', bytes(), false],
  ];
  for (const [label, data, zip] of cases) {
    assert.equal(await files.isZip(new File([data], label.endsWith('file') ? 'x.mml' : 'x.zip')), zip, label);
  }
  // A file gone since it was dropped is none: its opener says it cannot be read.
  const gone = { slice: () => ({ arrayBuffer: () => Promise.reject(new Error('NotReadableError')) }) };
  assert.equal(await files.isZip(gone), false);
});
