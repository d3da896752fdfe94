// files.js -- what a person hands the page from disk: the coordinate files
// of the folder the dialogue sees, and the PNG pictures that stand in for
// the script's images, each checked for size before it is read, a picture's
// size in pixels from its header before it is decoded. A refusal is
// {key, args}: a text of strings.js and what it quotes.
'use strict';

const files = (() => {
  const MiB = 1 << 20;
  // As korvex-preview takes a PNG: nothing larger is read at all.
  const kLargestFile = 64 * MiB;
  // The folder's files together: what the page holds in memory for them.
  const kFolderMost = 128 * MiB;
  const kWidth = 640;
  const kHeight = 400;

  const folder = new Map();  // the folder the dialogue sees: name -> Uint8Array

  function folderBytes() {
    let size = 0;
    for (const bytes of folder.values()) size += bytes.length;
    return size;
  }

  // A name a file of the folder can have: one name, not a path, in cp932.
  function isFileName(name) {
    return name !== '' && !/[\/\\]/.test(name) && name !== '.' && name !== '..' &&
      cp932.encode(name).bytes !== undefined;
  }

  // Reads the files into the folder, each replacing one of its name.
  // Returns the refusals.
  async function add(list) {
    const refused = [];
    for (const file of list) {
      if (file.size > kLargestFile) {
        refused.push({ key: 'tooLarge', args: [file.name, 'aCoordinateFile', kLargestFile / MiB] });
        continue;
      }
      const before = folder.has(file.name) ? folder.get(file.name).length : 0;
      if (folderBytes() - before + file.size > kFolderMost) {
        refused.push({ key: 'folderFull', args: [file.name, kFolderMost / MiB] });
        continue;
      }
      if (!isFileName(file.name)) {
        refused.push({ key: 'renameRefused', args: [file.name] });
        continue;
      }
      folder.set(file.name, new Uint8Array(await file.arrayBuffer()));
    }
    return refused;
  }

  // Gives a file of the folder a new name; false when the name cannot be
  // taken (not a file name, or another file's).
  function rename(from, to) {
    if (to === from) return true;
    if (!isFileName(to) || folder.has(to) || !folder.has(from)) return false;
    const bytes = folder.get(from);
    folder.delete(from);
    folder.set(to, bytes);
    return true;
  }

  function remove(name) { folder.delete(name); }

  // An answers file's size, checked before it is read: a refusal or null.
  function answersTooLarge(file) {
    return file.size > kLargestFile
      ? { key: 'tooLarge', args: [file.name, 'anAnswersFile', kLargestFile / MiB] } : null;
  }

  const kSignature = [0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A];

  // The RGBA bytes of a 640 x 400 PNG picture, or {refused}. The width and
  // height come from the header (the IHDR chunk right after the signature),
  // so a picture of another size is never decoded.
  async function readPicture(file) {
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

  return { folder, add, rename, remove, isFileName, answersTooLarge, readPicture, kLargestFile };
})();
