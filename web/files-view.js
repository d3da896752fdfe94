// files-view.js -- the files of the dialogue: the project file that holds
// the whole scene (saved, or opened by its button or by a drop anywhere on
// the page but the boxes that take files of their own), the folder it sees
// (each file renamed, removed or downloaded; files added by the button or
// by a drop), and the answers as a file, loaded or downloaded.
'use strict';

const filesView = (() => {
  const { $, t } = dom;

  // --- The folder ---------------------------------------------------------------

  // 'folder-changed'
  function show() {
    const list = $('files');
    list.textContent = '';
    for (const [name, bytes] of state.folder) {
      const item = document.createElement('li');
      const label = document.createElement('span');
      label.className = 'file-name';
      label.lang = 'ja';
      label.textContent = name;
      const size = document.createElement('span');
      size.textContent = ` (${t('bytes', bytes.length)}) `;
      item.append(label, size);
      const rename = document.createElement('button');
      rename.type = 'button';
      rename.textContent = t('rename');
      rename.setAttribute('aria-label', `${t('rename')}: ${name}`);
      rename.addEventListener('click', () => startRename(label, name));
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.textContent = t('remove');
      remove.setAttribute('aria-label', `${t('remove')}: ${name}`);
      remove.addEventListener('click', () => changes.removeFile(name));
      const save = document.createElement('button');
      save.type = 'button';
      save.textContent = t('download');
      save.setAttribute('aria-label', `${t('download')}: ${name}`);
      save.addEventListener('click', () => files.download(name, state.folder.get(name)));
      item.append(rename, remove, save);
      list.append(item);
    }
  }

  function startRename(label, name) {
    const field = document.createElement('input');
    field.value = name;
    field.lang = 'ja';
    field.spellcheck = false;
    field.committed = name;
    field.setAttribute('aria-label', t('renameTo', name));
    label.replaceWith(field);
    field.focus();
    field.select();
    let done = false;
    const finish = (take) => {
      if (done) return;
      done = true;
      const to = field.value;
      if (take && to !== name) {
        if (!changes.renameFile(name, to)) {
          $('files-error').textContent = t('renameRefused', to);
          show();
          return;
        }
        $('files-error').textContent = '';
        return;
      }
      show();
    };
    field.addEventListener('keydown', (event) => {
      if (dom.composing(event)) return;
      if (event.key === 'Enter') { event.preventDefault(); finish(true); }
      if (event.key === 'Escape') finish(false);
    });
    field.addEventListener('blur', () => finish(true));
  }

  async function addFiles(list) {
    dom.say('files-error', await changes.addFiles(list));
  }

  // --- The project file ------------------------------------------------------------

  // The download's name; the names inside the file are the truth, whatever
  // the browser makes of this one.
  const baseName = () => state.name.replace(/\.[^.]*$/, '') || 'korvex';

  async function saveProject() {
    const bytes = await files.writeProject({
      name: state.name, answers: state.answers, rest: state.rest, inputEnded: state.inputEnded,
      folder: state.folder, pictures: state.pictureFiles,
    });
    files.download(dialogue.downloadName(`${baseName()}-project.zip`, '-project.zip').name, bytes);
  }

  async function openProject(file) {
    $('project-error').textContent = '';
    const read = await files.readProject(file);
    if (read.refused) {
      dom.say('project-error', [read.refused]);
      return;
    }
    dom.say('project-error', await changes.loadProject(read));
  }

  // --- The answers file -------------------------------------------------------------

  async function loadAnswers(file) {
    const read = await files.readAnswers(file);
    dom.say('answers-error', read.refused ? [read.refused] : []);
    if (!read.refused) changes.loadAnswers(read);
  }

  function downloadAnswers() {
    // The answers, those not taken too, and the lines of a loaded file
    // beyond them, as they were; the end of the file is the end of the
    // input.
    const parts = [dialogue.joinedAnswers(state.answers)];
    if (state.rest !== null) parts.push(state.rest);
    files.download(dialogue.downloadName(`${baseName()}-answers.txt`, '-answers.txt').name, new Blob(parts));
  }

  // --- What the bus tells ----------------------------------------------------------

  // 'language'
  function retell({ code }) {
    for (const id of ['files', 'answers-error', 'files-error', 'project-error']) $(id).lang = code;
  }

  // 'emptied'
  function forget() {
    for (const id of ['answers-error', 'files-error', 'project-error']) $(id).textContent = '';
  }

  function wire() {
    $('download-answers').addEventListener('click', downloadAnswers);
    $('load-answers').addEventListener('change', (event) => {
      const file = event.target.files[0];
      event.target.value = '';
      if (file) loadAnswers(file);
    });
    $('add-files').addEventListener('change', (event) => {
      const list = [...event.target.files];
      event.target.value = '';
      addFiles(list);
    });
    dom.onDrop($('file-drop'), addFiles);
    $('save-project').addEventListener('click', saveProject);
    $('open-project').addEventListener('change', (event) => {
      const file = event.target.files[0];
      event.target.value = '';
      if (file) openProject(file);
    });
  }

  return { wire, show, retell, forget, openProject };
})();
