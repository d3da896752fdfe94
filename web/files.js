// files.js -- what a person hands the page from disk: the coordinate files
// of the folder the dialogue sees, and the PNG pictures that stand in for
// the script's images, read and checked before anything else sees them.
'use strict';

const files = (() => {
  const folder = new Map();  // the folder the dialogue sees: name -> Uint8Array

  async function add(list) {
    for (const file of list) folder.set(file.name, new Uint8Array(await file.arrayBuffer()));
  }

  function remove(name) { folder.delete(name); }

  // The RGBA bytes of a 640 x 400 picture, or {error}.
  async function readPicture(file) {
    let bitmap;
    try {
      bitmap = await createImageBitmap(file, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
    } catch (e) {
      return { error: `${file.name} cannot be read as a picture.` };
    }
    if (bitmap.width !== player.kWidth || bitmap.height !== player.kHeight) {
      return { error: `${file.name} is ${bitmap.width} x ${bitmap.height} pixels; a page is 640 x 400.` };
    }
    const canvas = document.createElement('canvas');
    canvas.width = player.kWidth;
    canvas.height = player.kHeight;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    return { rgba: context.getImageData(0, 0, player.kWidth, player.kHeight).data };
  }

  return { folder, add, remove, readPicture };
})();
