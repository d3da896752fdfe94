// onion-view.js -- the onion skin: where the piece lands in the frame just
// before the one shown (in red) and in the one just after (in blue), drawn
// faint over the screen while its button is pressed, once the frame itself
// is painted (it plays two more frames: the frame on screen goes first).
// Its setting is kept with the editor's others (state.settings.onion).
'use strict';

const onionView = (() => {
  const { $ } = dom;

  const kSides = [[-1, '#e03a1e'], [1, '#1e6ae0']];  // the frame before, the frame after
  const kAlpha = 0.55;

  let on = false;
  let count = 0;
  let shown = 0;
  let waiting = false;  // a drawing waits for the frame on screen to be painted
  let side = null;      // a canvas each side's landings are tinted on

  function drawSoon() {
    if (waiting) return;
    waiting = true;
    requestAnimationFrame(() => setTimeout(draw, 0));
  }

  function draw() {
    waiting = false;
    const canvas = $('onion');
    const context = canvas.getContext('2d');
    context.clearRect(0, 0, canvas.width, canvas.height);
    canvas.hidden = !on || count < 2;
    if (canvas.hidden) return;
    if (side === null) {
      side = document.createElement('canvas');
      side.width = canvas.width;
      side.height = canvas.height;
    }
    const tint = side.getContext('2d');
    for (const [by, colour] of kSides) {
      const frame = shown + by;
      if (frame < 1 || frame >= count) continue;  // frame 0 is the screen before the first line
      tint.putImageData(player.landings(frame, 1), 0, 0);  // in place of what was there
      tint.globalCompositeOperation = 'source-atop';
      tint.fillStyle = colour;
      tint.globalAlpha = 0.6;
      tint.fillRect(0, 0, side.width, side.height);
      tint.globalAlpha = 1;
      context.globalAlpha = kAlpha;
      context.drawImage(side, 0, 0);
      context.globalAlpha = 1;
    }
  }

  // 'frames-changed'
  function framesChanged(detail) {
    count = detail.count;
    drawSoon();
  }

  // 'frame-shown'
  function frameShown({ frame }) {
    shown = frame;
    drawSoon();
  }

  // 'settings-changed'
  function settingsChanged() {
    on = state.settings.onion;
    $('onion-skin').setAttribute('aria-pressed', String(on));
    drawSoon();
  }

  function wire() {
    $('onion-skin').addEventListener('click', () => changes.setting('onion', !on));
  }

  return { wire, framesChanged, frameShown, settingsChanged };
})();
