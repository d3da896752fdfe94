// project.js -- the project file: everything a scene of the page is, in one
// ZIP that loads back exactly whatever the browser called the download. No
// DOM here: tests/web/project.test.js runs it under `node --test`.
//
// Its layout (the README says it to users):
//
//   project.json             the manifest: {"format": "korvex-project",
//                            "version": 1, "name", "inputEnded", "files",
//                            "pictures": {"background", "pieces"}}
//   answers.txt              the answers as korvex reads them, one a line,
//                            as "Download the answers" gives them
//   files/NAME               each file of the folder the dialogue sees
//   pictures/background.png  the PNG chosen for pages 0 and 1, if any
//   pictures/pieces.png      the PNG chosen for page 2, if any
//
// Names are korvex's cp932 bytes, written with every byte but the letters,
// the digits, ".", "_" and "-" as %XX (as are a last "." and the first
// letter of a name Windows keeps for a device), so that an entry's name is
// plain ASCII that any system unpacks: "name" is the script's name, "files"
// the folder's names in order, and files/NAME holds the file of that name.
// "inputEnded": the input ends after the answers, as at the end of a piped
// file. "pictures" holds each picture's own name (text, not cp932), or
// null for the placeholder.
//
// Reading takes nothing on trust: the ZIP's directory is read first, and
// every size it declares checked against the page's bounds before a byte
// is inflated; each entry is inflated no further than its declared size
// and checked against its CRC-32. An entry's path that leaves the folder
// the ZIP unpacks into, and more entries than a project can have, are
// refused; entries the manifest does not name are not read.
'use strict';

const project = (() => {
  const text = typeof cp932 === 'object' ? cp932 : require('./cp932.js');
  const zip = typeof fflate === 'object' ? fflate : require('./fflate.js');

  const kFormat = 'korvex-project';
  const kVersion = 1;
  const kManifest = 'project.json';
  const kAnswers = 'answers.txt';
  const kFolder = 'files/';
  const kPictures = ['pictures/background.png', 'pictures/pieces.png'];
  const kPictureKeys = ['background', 'pieces'];
  const MiB = 1 << 20;
  // The manifest, the answers and the two pictures beside the folder's
  // files, which no project holds more of than this.
  const kMostFiles = 10000;
  const kMostEntries = kMostFiles + 4;
  const kManifestMost = 16 * MiB;
  const kPictureNameMost = 1024;
  // Each entry's record in the ZIP's directory, with a long name.
  const kDirectoryMost = kMostEntries * (46 + 4096);

  // --- Names ----------------------------------------------------------------

  const kDevices = /^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\.|$)/i;

  // The cp932 bytes `bytes` as an entry's plain ASCII name.
  function nameOf(bytes) {
    let name = '';
    for (const byte of bytes) {
      const c = String.fromCharCode(byte);
      name += /[A-Za-z0-9._-]/.test(c) ? c : `%${byte.toString(16).toUpperCase().padStart(2, '0')}`;
    }
    if (name.endsWith('.')) name = `${name.slice(0, -1)}%2E`;
    if (kDevices.test(name)) name = `%${name.charCodeAt(0).toString(16).toUpperCase()}${name.slice(1)}`;
    return name;
  }

  // The bytes an entry's name stands for, or null when it is no such name.
  function bytesOf(name) {
    if (typeof name !== 'string' || !/^(?:[A-Za-z0-9._-]|%[0-9A-F]{2})*$/.test(name)) return null;
    const bytes = [];
    for (let at = 0; at < name.length;) {
      if (name[at] === '%') {
        bytes.push(parseInt(name.slice(at + 1, at + 3), 16));
        at += 3;
      } else {
        bytes.push(name.charCodeAt(at++));
      }
    }
    return Uint8Array.from(bytes);
  }

  // The text of a cp932 name, or null when the bytes are not one the page
  // can hold (the text must give the same bytes back).
  function nameText(bytes) {
    const decoded = text.decode(bytes);
    const again = text.encode(decoded).bytes;
    return again !== undefined && text.equal(again, bytes) ? decoded : null;
  }

  // --- Writing ----------------------------------------------------------------

  // The project file of a scene: {name (the script's name), answers (the
  // bytes of answers.txt), inputEnded, files ([name, bytes] each), pictures
  // ([{name, bytes} or null] for pages 0 and 1, and for page 2)}, as bytes.
  // Names the page holds are all cp932.
  function write(scene, date = new Date()) {
    const files = scene.files.map(([name, bytes]) => [nameOf(text.encode(name).bytes), bytes]);
    const manifest = {
      format: kFormat,
      version: kVersion,
      name: nameOf(text.encode(scene.name).bytes),
      inputEnded: Boolean(scene.inputEnded),
      files: files.map(([name]) => name),
      pictures: {},
    };
    kPictureKeys.forEach((key, kind) => {
      manifest.pictures[key] = scene.pictures[kind] ? scene.pictures[kind].name : null;
    });
    const packed = { level: 6, mtime: date };
    const entries = {
      [kManifest]: [new TextEncoder().encode(`${JSON.stringify(manifest, null, 2)}\n`), packed],
      [kAnswers]: [scene.answers, packed],
    };
    for (const [name, bytes] of files) entries[kFolder + name] = [bytes, packed];
    // A PNG is compressed already: it goes in as it is.
    scene.pictures.forEach((picture, kind) => {
      if (picture) entries[kPictures[kind]] = [picture.bytes, { level: 0, mtime: date }];
    });
    return zip.zipSync(entries);
  }

  // --- Reading ------------------------------------------------------------------

  const refuse = (key, ...args) => ({ refused: { key, args } });

  async function bytesAt(blob, from, to) {
    return new Uint8Array(await blob.slice(from, to).arrayBuffer());
  }

  const u16 = (bytes, at) => bytes[at] | (bytes[at + 1] << 8);
  const u32 = (bytes, at) => (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24)) >>> 0;

  const kCrcTable = (() => {
    const table = new Int32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c;
    }
    return table;
  })();

  function crc32(bytes) {
    let c = -1;
    for (let n = 0; n < bytes.length; ++n) c = kCrcTable[(c ^ bytes[n]) & 0xFF] ^ (c >>> 8);
    return (c ^ -1) >>> 0;
  }

  // The ZIP's directory: [{path, method, crc, packed, size, at}], or
  // {refused}. Only what a project file can be is taken: one disk, no
  // ZIP64, no encryption, stored or deflated entries.
  async function directory(blob, name) {
    const tailSize = Math.min(blob.size, 22 + 0xFFFF);
    const tail = await bytesAt(blob, blob.size - tailSize, blob.size);
    let end = -1;
    for (let at = tail.length - 22; at >= 0; --at) {
      if (u32(tail, at) === 0x06054B50 && at + 22 + u16(tail, at + 20) === tail.length) { end = at; break; }
    }
    if (end < 0) return refuse('projectNotZip', name);
    const count = u16(tail, end + 10);
    const size = u32(tail, end + 12);
    const offset = u32(tail, end + 16);
    const endAt = blob.size - tailSize + end;
    if (u16(tail, end + 4) !== 0 || u16(tail, end + 6) !== 0 || u16(tail, end + 8) !== count ||
        offset + size > endAt) {
      return refuse('projectBroken', name);
    }
    if (count > kMostEntries) return refuse('projectTooManyEntries', name, kMostEntries);
    if (size > kDirectoryMost) return refuse('projectBroken', name);
    const listed = await bytesAt(blob, offset, offset + size);
    const entries = [];
    const paths = new Set();
    for (let at = 0, n = 0; n < count; ++n) {
      if (at + 46 > listed.length || u32(listed, at) !== 0x02014B50) return refuse('projectBroken', name);
      const flags = u16(listed, at + 8);
      const method = u16(listed, at + 10);
      const pathLength = u16(listed, at + 28);
      const next = at + 46 + pathLength + u16(listed, at + 30) + u16(listed, at + 32);
      if (next > listed.length) return refuse('projectBroken', name);
      const path = String.fromCharCode(...listed.subarray(at + 46, at + 46 + pathLength));
      const entry = {
        path, method, crc: u32(listed, at + 16), packed: u32(listed, at + 20), size: u32(listed, at + 24),
        at: u32(listed, at + 42),
      };
      // A path that climbs out of the folder the ZIP unpacks into, or begins
      // at a root, is no project's.
      if (/(^|[\\/])\.\.($|[\\/])/.test(path) || /^([\\/]|[A-Za-z]:)/.test(path) || path.includes('\\')) {
        return refuse('projectBadPath', name, path);
      }
      if ((flags & 1) || (method !== 0 && method !== 8) || paths.has(path) ||
          [entry.packed, entry.size, entry.at].includes(0xFFFFFFFF) || entry.at + 30 > offset) {
        return refuse('projectBroken', name);
      }
      paths.add(path);
      entries.push(entry);
      at = next;
    }
    return { entries, dataEnd: offset };
  }

  // An entry's bytes, inflated no further than its declared size: null when
  // they are not what the directory says.
  async function contents(blob, entry, dataEnd) {
    const head = await bytesAt(blob, entry.at, entry.at + 30);
    if (head.length < 30 || u32(head, 0) !== 0x04034B50) return null;
    const from = entry.at + 30 + u16(head, 26) + u16(head, 28);
    if (from + entry.packed > dataEnd) return null;
    let out;
    if (entry.method === 0) {
      if (entry.packed !== entry.size) return null;
      out = await bytesAt(blob, from, from + entry.packed);
    } else {
      // Deflate makes nothing more than 1032 times smaller, and nothing
      // more than a little larger.
      if (entry.size > entry.packed * 1032 || entry.packed > entry.size + (entry.size >> 8) + 1024) return null;
      const packed = await bytesAt(blob, from, from + entry.packed);
      out = new Uint8Array(entry.size);
      let filled = 0;
      let over = false;
      let ended = false;
      const inflate = new zip.Inflate((piece, last) => {
        if (filled + piece.length > out.length) { over = true; return; }
        out.set(piece, filled);
        filled += piece.length;
        if (last) ended = true;
      });
      // A piece at a time, so that data that runs on past its size is
      // stopped within a few megabytes of it.
      const kPiece = 1 << 14;
      try {
        for (let at = 0; at < packed.length && !over; at += kPiece) {
          inflate.push(packed.subarray(at, at + kPiece), at + kPiece >= packed.length);
        }
        if (packed.length === 0) inflate.push(packed, true);
      } catch (e) {
        return null;
      }
      if (over || !ended || filled !== out.length) return null;
    }
    return crc32(out) === entry.crc ? out : null;
  }

  // A project file (a Blob, or a File) as its scene: {name, answers (the
  // bytes of answers.txt), inputEnded, files ([name, bytes] each), pictures
  // ([{name, bytes} or null] two)}, or {refused: {key, args}}. `bounds`:
  // {largestFile (a file, a picture or the answers), folderMost (the
  // folder's files together), isFileName(name)}: the page's own.
  async function read(blob, bounds) {
    const name = blob.name || '';
    const largest = kManifestMost + bounds.largestFile * 3 + bounds.folderMost + kMostEntries * (46 + 30 + 2 * 1024);
    if (blob.size > largest) return refuse('projectTooLarge', name, Math.ceil(largest / MiB));
    if (blob.size < 22) return refuse('projectNotZip', name);
    const listing = await directory(blob, name);
    if (listing.refused) return listing;
    const byPath = new Map(listing.entries.map((entry) => [entry.path, entry]));

    const manifestEntry = byPath.get(kManifest);
    if (!manifestEntry) return refuse('notAProject', name);
    if (manifestEntry.size > kManifestMost) return refuse('projectBroken', name);
    const manifestBytes = await contents(blob, manifestEntry, listing.dataEnd);
    if (manifestBytes === null) return refuse('projectBroken', name);
    let manifest;
    try {
      manifest = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(manifestBytes));
    } catch (e) {
      return refuse('notAProject', name);
    }
    if (!manifest || typeof manifest !== 'object' || manifest.format !== kFormat) return refuse('notAProject', name);
    if (!Number.isInteger(manifest.version) || manifest.version < 1) return refuse('projectBroken', name);
    if (manifest.version > kVersion) return refuse('projectNewer', name, manifest.version);

    // What the manifest names, each checked before anything is inflated.
    const scriptName = bytesOf(manifest.name);
    const scriptText = scriptName && nameText(scriptName);
    if (scriptText === null || typeof manifest.inputEnded !== 'boolean' || !Array.isArray(manifest.files) ||
        !manifest.pictures || typeof manifest.pictures !== 'object') {
      return refuse('projectBroken', name);
    }
    if (manifest.files.length > kMostFiles) return refuse('projectTooManyEntries', name, kMostEntries);
    const wanted = [];  // [entry, what]
    const answersEntry = byPath.get(kAnswers);
    if (!answersEntry) return refuse('projectBroken', name);
    if (answersEntry.size > bounds.largestFile) {
      return refuse('tooLarge', `${name}: ${kAnswers}`, 'anAnswersFile', bounds.largestFile / MiB);
    }
    wanted.push([answersEntry, 'answers']);
    const names = new Set();
    let folderSize = 0;
    for (const listed of manifest.files) {
      const bytes = bytesOf(listed);
      const fileName = bytes && nameText(bytes);
      const entry = byPath.get(kFolder + listed);
      if (fileName === null || !bounds.isFileName(fileName) || names.has(fileName) || !entry) {
        return refuse('projectBroken', name);
      }
      names.add(fileName);
      if (entry.size > bounds.largestFile) {
        return refuse('tooLarge', `${name}: ${fileName}`, 'aCoordinateFile', bounds.largestFile / MiB);
      }
      folderSize += entry.size;
      if (folderSize > bounds.folderMost) return refuse('folderFull', `${name}: ${fileName}`, bounds.folderMost / MiB);
      wanted.push([entry, fileName]);
    }
    const pictureNames = [];
    for (const [kind, key] of kPictureKeys.entries()) {
      const pictureName = manifest.pictures[key];
      const entry = byPath.get(kPictures[kind]);
      if (pictureName === null || pictureName === undefined) {
        pictureNames.push(null);
        continue;
      }
      if (typeof pictureName !== 'string' || pictureName === '' || pictureName.length > kPictureNameMost || !entry) {
        return refuse('projectBroken', name);
      }
      if (entry.size > bounds.largestFile) {
        return refuse('tooLarge', `${name}: ${pictureName}`, 'aPng', bounds.largestFile / MiB);
      }
      pictureNames.push(pictureName);
      wanted.push([entry, kind]);
    }

    const scene = {
      name: scriptText, answers: null, inputEnded: manifest.inputEnded, files: [], pictures: [null, null],
    };
    for (const [entry, what] of wanted) {
      const bytes = await contents(blob, entry, listing.dataEnd);
      if (bytes === null) return refuse('projectBroken', name);
      if (what === 'answers') scene.answers = bytes;
      else if (typeof what === 'number') scene.pictures[what] = { name: pictureNames[what], bytes };
      else scene.files.push([what, bytes]);
    }
    return scene;
  }

  return { write, read, nameOf, bytesOf, kFormat, kVersion, kMostEntries };
})();

if (typeof module === 'object') module.exports = project;
