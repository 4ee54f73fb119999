// The schedule search in a worker of its own: the search runs to its end in
// one call into the system, which would hold the page meanwhile. The page
// sends the files and the command line; the worker answers with the console
// text, what the run waits for, and at the end the files as the run left them.
// A stop while the search runs comes through a flag in shared memory.
/* global createHalvic, importScripts */
importScripts("halvic.js");

const Home = "/files";
const Ended = 0;

let system = null;
const loaded = createHalvic({
  print: () => {},
  printErr: () => {},
  onAbort: (what) => postMessage({ kind: "failed", text: String(what) }),
  halvicPage: {
    console: (text, stream) => postMessage({ kind: "console", text, stream }),
    terminal: () => {},
    picture: () => {},
  },
}).then((m) => {
  system = m;
  if (!m.FS.analyzePath(Home).exists) m.FS.mkdir(Home);
  m.FS.chdir(Home);
});

function answer(call) {
  let state;
  try {
    state = call();
  } catch (e) {
    postMessage({ kind: "failed", text: e && e.message ? e.message : String(e) });
    return;
  }
  if (state !== Ended) {
    postMessage({ kind: "state", state });
    return;
  }
  const files = {};
  for (const n of system.FS.readdir(Home))
    if (n !== "." && n !== "..") files[n] = system.FS.readFile(Home + "/" + n);
  postMessage({ kind: "ended", files });
}

onmessage = async (e) => {
  await loaded;
  const m = system;
  const msg = e.data;
  switch (msg.kind) {
    case "start":
      m.halvicStop = msg.stop;
      for (const [n, data] of Object.entries(msg.files)) m.FS.writeFile(Home + "/" + n, data);
      answer(() => m.ccall("halvic_start", "number", ["string"], [msg.args]));
      break;
    case "line":
      m.ccall("halvic_type_line", null, ["string"], [msg.line]);
      answer(() => m._halvic_resume());
      break;
    case "end":
      m._halvic_end_input();
      answer(() => m._halvic_resume());
      break;
    case "resume":
      answer(() => m._halvic_resume());
      break;
    case "break":
      m._halvic_break();
      answer(() => m._halvic_resume());
      break;
  }
};
