// The page: the editor, the run controls, and the run itself, which the
// compiled system (halvic.js, halvic.wasm) executes in slices: each call into
// it returns what the run waits for, and the page resumes it when that came.
import { EditorView, basicSetup } from "codemirror";
import { EditorState, StateEffect, StateField } from "@codemirror/state";
import { Decoration } from "@codemirror/view";
import examples from "./examples.gen.js";

const $ = (id) => document.getElementById(id);

// What a call into the run returns (driver/webmain.cpp).
const Ended = 0,
  Running = 1,
  AwaitingLine = 2,
  AwaitingKey = 3,
  Delaying = 4;

const Home = "/files";

// ---- Failures ----------------------------------------------------------

function fail(text) {
  const box = $("failure");
  box.textContent = text;
  box.hidden = false;
  setStatus("failed");
  $("run").disabled = true;
  $("stop").disabled = true;
}

window.addEventListener("error", (e) => {
  if (!page.module) fail("The page could not start: " + e.message);
});

// ---- The editor ----------------------------------------------------------

const setErrorLines = StateEffect.define();
const errorLines = StateField.define({
  create: () => Decoration.none,
  update(deco, tr) {
    deco = deco.map(tr.changes);
    for (const e of tr.effects)
      if (e.is(setErrorLines)) {
        const marks = [];
        for (const n of e.value)
          if (n >= 1 && n <= tr.state.doc.lines)
            marks.push(Decoration.line({ class: "cm-error-line" }).range(tr.state.doc.line(n).from));
        deco = Decoration.set(marks, true);
      }
    return deco;
  },
  provide: (f) => EditorView.decorations.from(f),
});

const editor = new EditorView({
  state: EditorState.create({ doc: "", extensions: [basicSetup, errorLines] }),
  parent: $("editor"),
});

function setSource(text) {
  editor.dispatch({
    changes: { from: 0, to: editor.state.doc.length, insert: text },
    effects: setErrorLines.of([]),
  });
}

function source() {
  return editor.state.doc.toString();
}

function goToLine(n) {
  const line = editor.state.doc.line(Math.max(1, Math.min(n, editor.state.doc.lines)));
  editor.dispatch({ selection: { anchor: line.from }, scrollIntoView: true });
  editor.focus();
}

// ---- The console pane ------------------------------------------------------

// Everything the run wrote, per stream (1 the program's output, 2 the screen),
// as characters 0..255; the tests compare `out` with the native build's output.
const transcript = { out: "", screen: "" };

function consoleAppend(text, cls) {
  const pane = $("console");
  const span = document.createElement("span");
  if (cls) span.className = cls;
  span.textContent = text;
  pane.appendChild(span);
  pane.scrollTop = pane.scrollHeight;
}

// The listing's error marks: a line "[**>" under a listed source line, whose
// first figure is the source line's number counted from 0. Each becomes a
// link to that line in the editor, and the lines are marked there. Returns
// the links (see linkLines).
function markErrors(lines) {
  const marks = new Map(); // index of a mark line -> source line (1-based)
  let lastSource = -1;
  lines.forEach((l, i) => {
    const m = /^ {0,3}(\d+) +\d+  /.exec(l);
    if (m) lastSource = Number(m[1]);
    else if (l.startsWith("[**>") && lastSource >= 0) marks.set(i, lastSource + 1);
  });
  const links = new Map();
  if (marks.size === 0) return links;
  // The messages' table after the listing: number, blanks, text.
  const messages = new Map();
  const table = lines.indexOf(" ERROR MESSAGE(S)");
  if (table >= 0)
    for (const l of lines.slice(table + 1)) {
      const m = /^\s*(\d+)  (.*)$/.exec(l);
      if (!m) break;
      messages.set(m[1], m[2]);
    }
  const titleOf = (i) =>
    `line ${marks.get(i)}: ` +
    [...lines[i].matchAll(/\^\s*(\d+)/g)].map((m) => messages.get(m[1]) || "error " + m[1]).join("; ");
  editor.dispatch({ effects: setErrorLines.of([...new Set(marks.values())]) });
  for (const [i, n] of marks)
    links.set(i, { cls: "error", title: titleOf(i), data: { line: n }, go: () => goToLine(n) });
  return links;
}

// The search's report shows for each finding the commands that replay it:
// each becomes a link that runs that replay in the page (mode R, or the
// trace with its delay).
function markReplays(lines) {
  const links = new Map();
  lines.forEach((l, i) => {
    const m = /^ +\S+ \S+ -(R|E|T(\d+)) --replay=(\S+)/.exec(l);
    if (!m) return;
    links.set(i, {
      cls: "replay",
      title: m[2] !== undefined ? "replay it in the trace window" : "replay it",
      data: { file: m[3] },
      go: () => replayFinding(m[3], m[2]),
    });
  });
  return links;
}

// The pane again, with the program's output split into lines and the given
// lines (index -> { cls, title, data, go }) as links.
function linkLines(lines, links) {
  const pane = $("console");
  const outSpans = [...pane.querySelectorAll("span.out")];
  if (outSpans.length === 0) return;
  const first = outSpans[0];
  const frag = document.createDocumentFragment();
  lines.forEach((l, i) => {
    const text = l + (i < lines.length - 1 ? "\n" : "");
    const link = links.get(i);
    if (link) {
      const a = document.createElement("a");
      a.className = link.cls;
      a.href = "#";
      Object.assign(a.dataset, link.data);
      a.title = link.title;
      a.textContent = l;
      a.addEventListener("click", (e) => {
        e.preventDefault();
        link.go();
      });
      frag.appendChild(a);
      frag.appendChild(document.createTextNode(text.slice(l.length)));
    } else {
      const s = document.createElement("span");
      s.className = "out";
      s.textContent = text;
      frag.appendChild(s);
    }
  });
  // The screen's text (banner, prompts) stays where it was written: before
  // the output when it came first, after it otherwise.
  for (const s of outSpans.slice(1)) s.remove();
  pane.replaceChild(frag, first);
}

// Console text from the run (stream 1 the program's output, 2 the screen).
// The search's progress line, which rewrites itself with a carriage return,
// shows in the status instead.
function showConsole(text, stream) {
  if (stream === 2 && text.startsWith("\r")) {
    page.progress = text.trim();
    return;
  }
  if (stream === 1) transcript.out += text;
  else transcript.screen += text;
  consoleAppend(text, stream === 1 ? "out" : "screen");
}

// ---- The trace window and the canvas ------------------------------------------

function showTerminal(rows, cx, cy) {
  const pre = $("trace");
  pre.hidden = false;
  pre.textContent = "";
  rows.forEach((row, y) => {
    // The horizontal line's cell (0xC4) drawn as a box-drawing line.
    const text = row.replace(/\xC4/g, "\u2500");
    if (y === cy - 1 && cx >= 1 && cx <= text.length) {
      pre.append(text.slice(0, cx - 1));
      const c = document.createElement("span");
      c.className = "cursor";
      c.textContent = text[cx - 1];
      pre.append(c, text.slice(cx));
    } else {
      pre.append(text);
    }
    if (y < rows.length - 1) pre.append("\n");
  });
  page.traceRows = rows.map((r) => r.replace(/\xC4/g, "\u2500"));
}

function showPicture(rgba) {
  if (!rgba) return;
  const canvas = $("canvas");
  canvas.hidden = false;
  const ctx = canvas.getContext("2d");
  ctx.putImageData(new ImageData(new Uint8ClampedArray(rgba), 640, 480), 0, 0);
}

// ---- Files in memory -----------------------------------------------------------

function listFiles() {
  const ul = $("filelist");
  ul.textContent = "";
  if (!page.module) return;
  const FS = page.module.FS;
  listSchedules(FS.readdir(Home).filter((n) => /\.sch$/i.test(n) && n.toUpperCase() !== programName() + ".SCH"));
  for (const name of FS.readdir(Home).filter((n) => n !== "." && n !== "..").sort()) {
    const li = document.createElement("li");
    const size = FS.stat(Home + "/" + name).size;
    li.append(`${name} (${size} bytes)`);
    const down = document.createElement("button");
    down.textContent = "download";
    down.addEventListener("click", () => {
      const data = FS.readFile(Home + "/" + name);
      const a = document.createElement("a");
      a.href = URL.createObjectURL(new Blob([data]));
      a.download = name;
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(a.href), 1000);
    });
    const del = document.createElement("button");
    del.textContent = "delete";
    del.addEventListener("click", () => {
      FS.unlink(Home + "/" + name);
      listFiles();
    });
    li.append(down, del);
    ul.appendChild(li);
  }
}

// The schedule control offers every schedule file in memory (those the
// search wrote among them) for a replay, beside NAME.SCH.
function listSchedules(names) {
  const select = $("schedule");
  const chosen = select.value;
  for (const o of [...select.options]) if (o.value.startsWith("file:")) o.remove();
  for (const n of names.sort()) {
    const o = document.createElement("option");
    o.value = "file:" + n;
    o.textContent = "replay " + n;
    select.appendChild(o);
  }
  select.value = [...select.options].some((o) => o.value === chosen) ? chosen : "";
}

function writeFile(name, text) {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i) & 0xff;
  page.module.FS.writeFile(Home + "/" + name, bytes);
}

$("upload").addEventListener("change", async (e) => {
  for (const f of e.target.files)
    page.module.FS.writeFile(Home + "/" + f.name.toUpperCase(), new Uint8Array(await f.arrayBuffer()));
  e.target.value = "";
  listFiles();
});

// ---- The run ---------------------------------------------------------------

const page = {
  module: null,
  running: false,
  commands: [], // the command lines still to run
  remote: null, // the search's worker while it runs
  progress: "", // the search's latest progress line
  state: Ended,
  traceRows: [],
  timer: 0,
};

function setStatus(text) {
  $("status").textContent = text;
}

function api() {
  const m = page.module;
  return {
    start: (args) => m.ccall("halvic_start", "number", ["string"], [args]),
    resume: () => m._halvic_resume(),
    delayLeft: () => m._halvic_delay_left(),
    typeLine: (line) => m.ccall("halvic_type_line", null, ["string"], [line]),
    endInput: () => m._halvic_end_input(),
    key: (k) => m._halvic_key(k),
    brk: () => m._halvic_break(),
  };
}

// A zero-delay hand-back to the page between slices (setTimeout would wait 4 ms).
const channel = new MessageChannel();
channel.port1.onmessage = () => resumeRun();
const yieldToPage = () => channel.port2.postMessage(0);

// Runs a call into the compiled system; a trap or an abort there ends the run
// with a message in the page.
function guard(call) {
  try {
    return call();
  } catch (e) {
    crashed(e);
    return null;
  }
}

async function crashed(e) {
  page.running = false;
  page.commands = [];
  consoleAppend(`\n*** The run stopped: the system failed (${e && e.message ? e.message : e}).\n`, "message");
  setStatus("failed; ready again");
  // A fresh instance, with the files of the failed one.
  const saved = {};
  try {
    const FS = page.module.FS;
    for (const n of FS.readdir(Home)) if (n !== "." && n !== "..") saved[n] = FS.readFile(Home + "/" + n);
  } catch (_) {}
  await loadModule();
  for (const [n, d] of Object.entries(saved)) page.module.FS.writeFile(Home + "/" + n, d);
  endRun();
}

// Goes on with the run, the search's in its worker or the page's own.
function resumeRun() {
  if (page.remote) page.remote.postMessage({ kind: "resume" });
  else step(guard(() => api().resume()));
}

function sendLine(line) {
  if (page.remote) {
    page.remote.postMessage({ kind: "line", line });
    return;
  }
  api().typeLine(line);
  step(guard(() => api().resume()));
}

function sendEnd() {
  if (page.remote) {
    page.remote.postMessage({ kind: "end" });
    return;
  }
  api().endInput();
  step(guard(() => api().resume()));
}

function step(state) {
  if (state === null) return;
  page.state = state;
  clearTimeout(page.timer);
  const input = $("conin");
  input.disabled = state !== AwaitingLine;
  switch (state) {
    case Running:
      setStatus("running");
      yieldToPage();
      break;
    case Delaying:
      setStatus("running");
      page.timer = setTimeout(resumeRun, api().delayLeft());
      break;
    case AwaitingLine:
      // A compilation before a trace or graphics run answers its own prompt.
      if (page.commands.length > 0 && !page.script) {
        api().endInput();
        yieldToPage();
        break;
      }
      if (page.script) {
        feedScript();
        break;
      }
      setStatus("waiting for input");
      input.focus();
      break;
    case AwaitingKey:
      setStatus("waiting for a key");
      ($("canvas").hidden ? $("trace") : $("canvas")).focus();
      break;
    case Ended:
      nextCommand();
      break;
  }
}

function nextCommand() {
  const name = programName();
  if (page.compileCheck) {
    page.compileCheck = false;
    // Go on to the trace or graphics run only after a clean compilation.
    if (!page.module.FS.analyzePath(`${Home}/${name}.OBJ`).exists) page.commands = [];
  }
  const args = page.commands.shift();
  if (page.script) page.script.fed = false;
  if (args === undefined) {
    endRun();
    return;
  }
  if (/ -C/.test(args) && page.commands.length > 0 && !page.script) {
    page.compileCheck = true;
    try {
      page.module.FS.unlink(`${Home}/${name}.OBJ`);
    } catch (_) {}
  }
  if (/ --explore/.test(args)) startSearch(args);
  else step(guard(() => api().start(args)));
}

// ---- The search, in its worker (search.js) --------------------------------------

function startSearch(args) {
  const FS = page.module.FS;
  const files = {};
  for (const n of FS.readdir(Home)) if (n !== "." && n !== "..") files[n] = FS.readFile(Home + "/" + n);
  const worker = new Worker("search.js");
  page.remote = worker;
  page.state = Running;
  // A stop flag the running search reads, where the page may share memory.
  page.searchStop =
    typeof SharedArrayBuffer === "function" && self.crossOriginIsolated
      ? new Int32Array(new SharedArrayBuffer(4))
      : null;
  page.progress = "";
  const began = Date.now();
  page.searchTimer = setInterval(() => {
    if (page.state !== Running) return;
    if (page.searchStop && Atomics.load(page.searchStop, 0)) return;
    const secs = Math.floor((Date.now() - began) / 1000);
    setStatus(`searching (${secs} s)` + (page.progress ? ": " + page.progress.replace(/^searching: /, "").replace(/, \d+ s$/, "") : ""));
  }, 250);
  setStatus("searching");
  worker.onmessage = (e) => {
    if (page.remote !== worker) return;
    const m = e.data;
    if (m.kind === "console") showConsole(m.text, m.stream);
    else if (m.kind === "state") step(m.state);
    else if (m.kind === "failed") searchFailed(m.text);
    else if (m.kind === "ended") {
      for (const [n, data] of Object.entries(m.files)) FS.writeFile(Home + "/" + n, data);
      endSearch();
      step(Ended);
    }
  };
  worker.onerror = (e) => {
    e.preventDefault();
    searchFailed(e.message || "its worker could not start");
  };
  worker.postMessage({ kind: "start", files, args, stop: page.searchStop });
}

function endSearch() {
  clearInterval(page.searchTimer);
  page.remote.terminate();
  page.remote = null;
}

function searchFailed(text) {
  if (!page.remote) return;
  endSearch();
  page.commands = [];
  consoleAppend(`\n*** The search stopped: the system failed (${text}).\n`, "message");
  endRun();
}

// A finding's replay, from its link in the search's report: in mode R, or
// in the trace window with the given delay.
function replayFinding(file, delay) {
  if (page.running) return;
  $("mode").value = delay !== undefined ? "T" : "R";
  if (delay !== undefined) $("delay").value = delay;
  $("optChoose").checked = false;
  $("seed").value = "";
  listFiles();
  $("schedule").value = "file:" + file;
  startRun();
}

function endRun() {
  page.running = false;
  $("run").disabled = false;
  $("stop").disabled = true;
  $("conin").disabled = true;
  setStatus("ready");
  const lines = transcript.out.split("\n");
  const links = new Map([...markErrors(lines), ...markReplays(lines)]);
  if (links.size > 0) linkLines(lines, links);
  listFiles();
  if (!page.failedToLoad) setTimeout(() => editor.focus(), 0);
  window.dispatchEvent(new Event("halvic-ended"));
}

function programName() {
  const n = $("name").value.trim().toUpperCase().replace(/\.PAS$/, "");
  return /^[A-Z0-9_]{1,10}$/.test(n) ? n : "PROGRAM";
}

function optionText() {
  const mode = $("mode").value;
  let o = "-";
  if (mode === "T" || mode === "G") o += mode + String(Number($("delay").value) | 0);
  else o += mode + ($("optM").checked ? "M" : "") + ($("optStar").checked ? "*" : "");
  return o;
}

function startRun() {
  if (page.running || !page.module) return;
  const name = programName();
  $("name").value = name;
  const mode = $("mode").value;
  if (mode !== "E") writeFile(name + ".PAS", source());
  const seed = $("seed").value.trim();
  const chosen = $("schedule").value;
  const schedule = chosen.startsWith("file:")
    ? ` --replay=${chosen.slice(5)}`
    : { "": "", record: ` --record=${name}.SCH`, replay: ` --replay=${name}.SCH` }[chosen];
  const choose = mode === "T" && $("optChoose").checked ? " --choose" : "";
  const seedArg = mode === "C" ? "" : (seed ? ` --seed=${seed}` : "") + schedule + choose;
  const flags = `${$("optM").checked ? "M" : ""}${$("optStar").checked ? "*" : ""}`;
  const compile = `${name} -C${flags}`;
  const states = Math.max(1, Number($("states").value) | 0);
  const bound = $("preemptions").value.trim();
  const preemptions =
    $("optDepth").checked ? " --depth-first"
    : bound === "" ? "" : ` --max-preemptions=${Math.max(0, Number(bound) | 0)}`;
  page.commands =
    mode === "S"
      ? [`${name} -R${flags} --explore --max-states=${states} --max-memory=1024${preemptions}`]
      : mode === "T" || mode === "G"
        ? [compile, `${name} ${optionText()}${seedArg}`]
        : [`${name} ${optionText()}${seedArg}`];
  transcript.out = "";
  transcript.screen = "";
  $("console").textContent = "";
  $("trace").hidden = true;
  $("canvas").hidden = true;
  editor.dispatch({ effects: setErrorLines.of([]) });
  page.running = true;
  $("run").disabled = true;
  $("stop").disabled = false;
  nextCommand();
}

// Stop and Ctrl-C: the user break, at once when the run waits.
function breakRun() {
  if (!page.running) return;
  page.commands = [];
  if (page.remote) {
    if (page.state !== Running) {
      page.remote.postMessage({ kind: "break" });
    } else if (page.searchStop) {
      // The search stops as on Ctrl-C, with its report of what it covered.
      Atomics.store(page.searchStop, 0, 1);
      setStatus("stopping the search");
    } else {
      // Nothing reaches the search while it runs: its worker ends with it.
      endSearch();
      consoleAppend("\n*** The search was stopped: nothing of what it found is reported.\n", "message");
      endRun();
    }
    return;
  }
  api().brk();
  if (page.state !== Running) step(guard(() => api().resume()));
}

$("run").addEventListener("click", startRun);
$("stop").addEventListener("click", breakRun);

$("conin").addEventListener("keydown", (e) => {
  if (e.key === "Enter") {
    // The key's own action must not reach the editor, which takes the focus
    // when this line ends the run.
    e.preventDefault();
    const line = e.target.value;
    e.target.value = "";
    consoleAppend(line + "\n", "typed");
    sendLine(line);
  } else if (e.ctrlKey && (e.key === "d" || e.key === "z")) {
    e.preventDefault();
    sendEnd();
  }
});

document.addEventListener("keydown", (e) => {
  if (!page.running) return;
  if (e.ctrlKey && e.key === "c" && !window.getSelection().toString()) {
    e.preventDefault();
    breakRun();
    return;
  }
  // Keys for the trace window and the canvas.
  if (e.target !== $("trace") && e.target !== $("canvas")) return;
  let k = -1;
  if (e.key === "Enter") k = 13;
  else if (e.key === "Backspace") k = 8;
  else if (e.key === "Escape") k = 27;
  else if (e.ctrlKey && /^[a-z]$/i.test(e.key)) k = e.key.toUpperCase().charCodeAt(0) - 64;
  else if (e.key.length === 1) k = e.key.charCodeAt(0);
  if (k < 0 || k > 255) return;
  e.preventDefault();
  api().key(k);
  if (page.state === AwaitingKey || page.state === AwaitingLine) step(guard(() => api().resume()));
});

// ---- Share -------------------------------------------------------------------

async function pack(text) {
  const bytes = new TextEncoder().encode(text);
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream("deflate-raw"));
  const packed = new Uint8Array(await new Response(stream).arrayBuffer());
  let bin = "";
  for (const b of packed) bin += String.fromCharCode(b);
  return btoa(bin).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

async function unpack(text) {
  const bin = atob(text.replace(/-/g, "+").replace(/_/g, "/"));
  const bytes = Uint8Array.from(bin, (c) => c.charCodeAt(0));
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate-raw"));
  return new TextDecoder().decode(await new Response(stream).arrayBuffer());
}

$("share").addEventListener("click", async () => {
  const fragment = `#name=${encodeURIComponent(programName())}&src=${await pack(source())}`;
  history.replaceState(null, "", fragment);
  const link = location.href;
  try {
    await navigator.clipboard.writeText(link);
    setStatus("link copied");
  } catch (_) {
    setStatus("link in the address bar");
  }
});

async function openFromAddress() {
  const params = new URLSearchParams(location.hash.slice(1));
  if (!params.has("src")) return false;
  try {
    setSource(await unpack(params.get("src")));
    if (params.get("name")) $("name").value = params.get("name");
    return true;
  } catch (_) {
    consoleAppend("The link's program could not be read: it is damaged or cut short.\n", "message");
    return false;
  }
}

// ---- Examples ------------------------------------------------------------------

function setUpExamples() {
  const select = $("examples");
  for (const name of Object.keys(examples).filter((n) => /\.PAS$/i.test(n))) {
    const o = document.createElement("option");
    o.value = name;
    o.textContent = name;
    select.appendChild(o);
  }
  select.addEventListener("change", () => {
    if (!select.value) return;
    setSource(examples[select.value]);
    $("name").value = select.value.replace(/\.PAS$/i, "");
  });
}

// ---- Start -----------------------------------------------------------------------

async function loadModule() {
  if (typeof createHalvic !== "function")
    throw new Error(window.halvicLoadFailed || "halvic.js did not define the system");
  page.module = await createHalvic({
    print: () => {},
    printErr: (t) => console.warn(t),
    onAbort: (what) => {
      if (page.running) crashed(new Error(String(what)));
      else if (!page.module) fail(loadFailure(what));
      else fail("The system stopped: " + what);
    },
    halvicPage: {
      console: showConsole,
      terminal: showTerminal,
      picture: showPicture,
    },
  });
  const FS = page.module.FS;
  if (!FS.analyzePath(Home).exists) FS.mkdir(Home);
  FS.chdir(Home);
  for (const [n, text] of Object.entries(examples)) if (/\.DAT$/i.test(n)) writeFile(n, text);
}

function loadFailure(what) {
  return (
    "Halvic could not be loaded in this page.\n\n" +
    "The page needs halvic.js and halvic.wasm beside it, served over http (make web-serve), " +
    "and a browser with WebAssembly.\n\nWhat went wrong: " +
    String(what).replace(/ Build with -s ASSERTIONS=1 for more info\.?/, "")
  );
}

async function start() {
  setUpExamples();
  if (!(await openFromAddress())) {
    $("examples").value = "PRIMES.PAS";
    $("examples").dispatchEvent(new Event("change"));
  }
  setStatus("loading");
  $("run").disabled = true;
  try {
    await loadModule();
  } catch (e) {
    page.failedToLoad = true;
    fail(loadFailure(e && e.message ? e.message : e));
    return;
  }
  $("run").disabled = false;
  setStatus("ready");
  listFiles();
}

// For the browser tests: a run of command lines over the given files (null:
// the files already there), with
// the whole standard input given at once, as a shell runs the native build
// with its input from a file: every run reads it from its start.
function feedScript() {
  const text = page.script.input;
  if (!page.script.fed) {
    page.script.fed = true;
    const lines = text.split("\n");
    if (lines[lines.length - 1] === "") lines.pop();
    for (const l of lines) api().typeLine(l);
    api().endInput();
  }
  step(guard(() => api().resume()));
}

function runScript(commands, files, input) {
  const FS = page.module.FS;
  if (files !== null) {
    for (const n of FS.readdir(Home)) if (n !== "." && n !== "..") FS.unlink(Home + "/" + n);
    for (const [n, text] of Object.entries(files)) writeFile(n, text);
  }
  transcript.out = "";
  transcript.screen = "";
  $("console").textContent = "";
  page.script = { input, fed: false };
  page.commands = [...commands];
  page.running = true;
  return new Promise((resolve) => {
    window.addEventListener(
      "halvic-ended",
      () => {
        page.script = null;
        resolve(transcript.out);
      },
      { once: true },
    );
    nextCommand();
  });
}

const cursorLine = () => editor.state.doc.lineAt(editor.state.selection.main.head).number;

const lineText = (n) => editor.state.doc.line(n).text;

window.halvic = { transcript, page, setSource, source, startRun, runScript, cursorLine, lineText };

start();
