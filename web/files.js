// files.js -- what a person hands the page from disk and what the page
// hands back: the coordinate files of the folder the dialogue sees, an
// answers file, the PNG pictures that stand in for the script's images and
// the project file that holds them all (project.js), each checked for size
// before it is read, a picture's size in pixels from its header and its
// compressed data by korvex's own measure before it is decoded; and a
// download. The folder itself (name -> bytes) is the page's (state.folder):
// what is read here is handed back to be put in it. A refusal is {key,
// args}: a text of strings.js and what it quotes. Nothing here touches the
// page until it is called: tests/web/project.test.js runs it under `node
// --test`.
'use strict';

const files = (() => {
  const words = typeof dialogue === 'object' ? dialogue : require('./dialogue.js');
  const text = typeof cp932 === 'object' ? cp932 : require('./cp932.js');
  const zipped = typeof project === 'object' ? project : require('./project.js');
  const MiB = 1 << 20;
  // As korvex-preview takes a PNG: nothing larger is read at all.
  const kLargestFile = 64 * MiB;
  // The folder's files together: what the page holds in memory for them.
  const kFolderMost = 128 * MiB;
  const kWidth = 640;
  const kHeight = 400;
  // Load answers takes this many lines at most; korvex's longest dialogue
  // (255 pieces) asks about 520 questions, refusals aside.
  const kMostAnswers = 2000;
  // The part of an answers file read at once; the rest is only counted.
  const kAnswersHead = 1 << 20;

  function folderBytes(folder) {
    let size = 0;
    for (const bytes of folder.values()) size += bytes.length;
    return size;
  }

  // A name a file of the folder can have: one name, not a path, in cp932.
  function isFileName(name) {
    return name !== '' && !/[\/\\]/.test(name) && name !== '.' && name !== '..' &&
      text.encode(name).bytes !== undefined;
  }

  // Reads the files for the folder `folder` (name -> bytes), each to
  // replace one of its name: {read: [[name, bytes], ...], refused}.
  async function read(list, folder) {
    const refused = [];
    const after = new Map(folder);  // the folder as it will be
    for (const file of list) {
      if (file.size > kLargestFile) {
        refused.push({ key: 'tooLarge', args: [file.name, 'aCoordinateFile', kLargestFile / MiB] });
        continue;
      }
      const before = after.has(file.name) ? after.get(file.name).length : 0;
      if (folderBytes(after) - before + file.size > kFolderMost) {
        refused.push({ key: 'folderFull', args: [file.name, kFolderMost / MiB] });
        continue;
      }
      if (!isFileName(file.name)) {
        refused.push({ key: 'renameRefused', args: [file.name] });
        continue;
      }
      after.set(file.name, new Uint8Array(await file.arrayBuffer()));
    }
    return { read: [...after].filter(([name, bytes]) => folder.get(name) !== bytes), refused };
  }

  // Whether a file of `folder` can take the name `to`: not when it is not
  // a file name, or another file's.
  function canRename(folder, from, to) {
    if (to === from) return true;
    return isFileName(to) && !folder.has(to) && folder.has(from);
  }

  // An answers file read as the console reads it (dialogue.readAnswersFile):
  // what the dialogue can take, and the rest counted without holding it:
  // the head is read, the rest stays a part of the file on disk (kept for
  // the download), read a mebibyte at a time to count its lines.
  // {answers, ended, rest (a Blob, or null), restLines} or {refused}.
  async function readAnswers(file) {
    if (file.size > kLargestFile) {
      return { refused: { key: 'tooLarge', args: [file.name, 'anAnswersFile', kLargestFile / MiB] } };
    }
    let head = new Uint8Array(await file.slice(0, kAnswersHead).arrayBuffer());
    if (head.length < file.size) {
      // Up to the last whole line of the head.
      const last = head.lastIndexOf(10);
      if (last >= 0) head = head.subarray(0, last + 1);
    }
    const taken = words.readAnswersFile(head, kMostAnswers);
    let lines = 0;
    let ended = taken.ended;
    let from = taken.rest;
    let last = -1;
    while (!ended && from < file.size) {
      const piece = words.countLines(new Uint8Array(await file.slice(from, from + kAnswersHead).arrayBuffer()));
      lines += piece.ends;
      if (piece.last >= 0) last = piece.last;
      ended = piece.ended;
      from += kAnswersHead;
    }
    if (last >= 0 && last !== 10) ++lines;
    return {
      answers: taken.answers,
      ended: taken.ended,
      rest: taken.rest < file.size ? file.slice(taken.rest) : null,
      restLines: lines,
    };
  }

  // Hands `data` (bytes or a Blob) to the browser as a download named `name`.
  function download(name, data) {
    const url = URL.createObjectURL(data instanceof Blob ? data : new Blob([data], { type: 'application/octet-stream' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  const kSignature = [0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A];

  // The RGBA bytes of a 640 x 400 PNG picture, or {refused}. The width and
  // height come from the header (the IHDR chunk right after the signature),
  // so a picture of another size is never decoded; nor is one whose
  // compressed data runs on far past its image, which `refusal(bytes)`
  // tells (the player's word, korvex-preview's rule): why not, or null.
  async function readPicture(file, refusal) {
    if (file.size > kLargestFile) {
      return { refused: { key: 'tooLarge', args: [file.name, 'aPng', kLargestFile / MiB] } };
    }
    const head = new Uint8Array(await file.slice(0, 24).arrayBuffer());
    const isPng = head.length === 24 && kSignature.every((byte, i) => head[i] === byte) &&
      String.fromCharCode(...head.subarray(12, 16)) === 'IHDR';
    if (!isPng) return { refused: { key: 'notPng', args: [file.name] } };
    const view = new DataView(head.buffer);
    const width = view.getUint32(16);
    const height = view.getUint32(20);
    if (width !== kWidth || height !== kHeight) {
      return { refused: { key: 'pictureSize', args: [file.name, width, height] } };
    }
    const why = await refusal(new Uint8Array(await file.arrayBuffer()));
    if (why !== null) return { refused: { key: 'pngDataRunsOn', args: [file.name, why] } };
    let bitmap;
    try {
      bitmap = await createImageBitmap(file, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
    } catch (e) {
      return { refused: { key: 'pictureUnreadable', args: [file.name] } };
    }
    const canvas = document.createElement('canvas');
    canvas.width = kWidth;
    canvas.height = kHeight;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    bitmap.close();
    return { rgba: context.getImageData(0, 0, kWidth, kHeight).data };
  }

  // --- The project file ------------------------------------------------------------

  // The project file of a scene (project.write): {name, answers, rest,
  // inputEnded, folder, pictures ([File or null] two)}, as the page holds
  // them; the answers go in as "Download the answers" gives them.
  async function writeProject(scene) {
    const parts = [words.joinedAnswers(scene.answers)];
    if (scene.rest !== null) parts.push(scene.rest);
    const pictures = await Promise.all(scene.pictures.map(async (file) => file && {
      name: file.name, bytes: new Uint8Array(await file.arrayBuffer()),
    }));
    return zipped.write({
      name: scene.name,
      answers: new Uint8Array(await new Blob(parts).arrayBuffer()),
      inputEnded: scene.inputEnded,
      files: [...scene.folder],
      pictures,
    });
  }

  // Whether `file` is a ZIP, as a project file is, by the signature it
  // begins with (a file's first entry, or the end of an empty archive):
  // what a drop on the page, off the boxes that take files, tells a project
  // file from a script by. A file that cannot be read is none: the one who
  // opens it says so.
  async function isZip(file) {
    let head;
    try {
      head = new Uint8Array(await file.slice(0, 4).arrayBuffer());
    } catch (error) {
      return false;
    }
    return head.length === 4 && head[0] === 0x50 && head[1] === 0x4B &&
      ((head[2] === 3 && head[3] === 4) || (head[2] === 5 && head[3] === 6));
  }

  // A project file within the page's bounds, as the page takes it: {name,
  // answers (as readAnswers reads them), inputEnded, folder (name -> bytes),
  // pictures ([File or null] two)}, or {refused}. Whatever the file is
  // called, the names inside it are the truth.
  async function readProject(file) {
    const read = await zipped.read(file, { largestFile: kLargestFile, folderMost: kFolderMost, isFileName });
    if (read.refused) return read;
    if (words.checkScriptName(read.name).why) return { refused: { key: 'projectBroken', args: [file.name || ''] } };
    const answers = await readAnswers(new Blob([read.answers]));
    if (answers.refused) return answers;
    return {
      name: read.name,
      answers,
      inputEnded: read.inputEnded || answers.ended,
      folder: new Map(read.files),
      pictures: read.pictures.map((picture) => picture && new File([picture.bytes], picture.name, { type: 'image/png' })),
    };
  }

  return {
    read, canRename, isFileName, readAnswers, readPicture, writeProject, isZip, readProject, download, kLargestFile,
  };
})();

if (typeof module === 'object') module.exports = files;
