// The page's tests in a real browser: Debian's chromium (found on PATH, or in
// HALVIC_CHROMIUM) driven by playwright-core, against web/dist/ served on
// localhost. The native build named as the first argument gives the outputs
// the page must match byte for byte. Screenshots of each view go to
// web/test-results/.
//   node tests/run.mjs ../build/halvic [name-filter]
import { chromium } from "playwright-core";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { serve } from "../serve.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);
const root = path.resolve(here, "..", "..");
const native = path.resolve(process.argv[2] || path.join(root, "build", "halvic"));
const only = process.argv[3] || "";
const shots = path.join(here, "..", "test-results");
fs.mkdirSync(shots, { recursive: true });

function findChromium() {
  if (process.env.HALVIC_CHROMIUM) return process.env.HALVIC_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(":"))
    for (const name of ["chromium", "chromium-browser"]) {
      const p = path.join(dir, name);
      if (fs.existsSync(p)) return p;
    }
  throw new Error("no chromium on PATH (scripts/install-deps.sh installs it)");
}

// The words of an args line as sh reads them: blanks separate, '...' quotes.
function shellWords(line) {
  const words = [];
  const re = /'([^']*)'|(\S+)/g;
  let m;
  while ((m = re.exec(line))) words.push(m[1] ?? m[2]);
  return words;
}

// The native build's standard output for runs of `commands` in a fresh folder
// holding `files`, each run reading `input` from its start.
function nativeOutput(commands, files, input) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "halvic-web-"));
  try {
    for (const [n, text] of Object.entries(files)) fs.writeFileSync(path.join(dir, n), text, "latin1");
    let out = "";
    for (const c of commands)
      out += execFileSync(native, shellWords(c), { cwd: dir, input, encoding: "latin1", stdio: ["pipe", "pipe", "ignore"] });
    return out;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const readLatin1 = (f) => fs.readFileSync(f, "latin1");

// ---- The harness ------------------------------------------------------------

const results = [];
async function test(name, body) {
  if (only && !name.includes(only)) return;
  const started = Date.now();
  try {
    await body();
    results.push({ name, ok: true });
    console.log(`ok   ${name} (${Date.now() - started} ms)`);
  } catch (e) {
    results.push({ name, ok: false });
    console.log(`FAIL ${name}\n     ${String(e && e.stack ? e.stack : e).split("\n").join("\n     ")}`);
    // A run the failure left behind would hold up the tests after it.
    if (await page.isDisabled("#run")) {
      await page.click("#stop").catch(() => {});
      await waitStatus(page, "ready", 10000).catch(() => {});
    }
  }
}

function check(cond, what) {
  if (!cond) throw new Error(what);
}

function sameBytes(actual, expected, what) {
  if (actual === expected) return;
  let i = 0;
  while (i < actual.length && actual[i] === expected[i]) ++i;
  throw new Error(
    `${what}: differs at byte ${i}\n--- expected: ${JSON.stringify(expected.slice(Math.max(0, i - 60), i + 60))}` +
      `\n--- page:     ${JSON.stringify(actual.slice(Math.max(0, i - 60), i + 60))}`,
  );
}

const server = await serve(path.join(here, "..", "dist"));
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({
  executablePath: findChromium(),
  args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
         "--disable-component-update", "--disable-sync"],
});
const context = await browser.newContext({ viewport: { width: 1500, height: 950 } });

async function openPage(url = base) {
  const page = await context.newPage();
  page.on("pageerror", (e) => console.log("     page error: " + e.message));
  await page.goto(url);
  await page.waitForFunction(() => document.getElementById("status").textContent === "ready", null, { timeout: 30000 });
  return page;
}

const status = (page) => page.locator("#status").textContent();
const waitStatus = (page, text, timeout = 30000) =>
  page.waitForFunction((t) => document.getElementById("status").textContent === t, text, { timeout });

// Runs the editor's program with the page's controls.
async function runInPage(page, { source, name, mode = "R", delay, seed, schedule = "", star = false }) {
  await page.setChecked("#optStar", star);
  await page.selectOption("#schedule", schedule);
  if (source !== undefined) await page.evaluate((s) => window.halvic.setSource(s), source);
  if (name) await page.fill("#name", name);
  await page.selectOption("#mode", mode);
  if (delay !== undefined) await page.fill("#delay", String(delay));
  await page.fill("#seed", seed === undefined ? "" : String(seed));
  await page.click("#run");
}

// Enter at the closing prompt, back to the editor.
async function finishRun(page) {
  await waitStatus(page, "waiting for input", 60000);
  await page.press("#conin", "Enter");
  await waitStatus(page, "ready");
}

const page = await openPage();
await page.screenshot({ path: path.join(shots, "editor.png") });

// ---- Output byte for byte ------------------------------------------------------

// Every example, with a fixed seed so that the schedule-dependent ones are
// repeatable too: the page (through its controls) against the native build.
const examplesDir = path.join(root, "examples");
const dataFiles = Object.fromEntries(
  fs.readdirSync(examplesDir).filter((f) => /\.DAT$/.test(f)).map((f) => [f, readLatin1(path.join(examplesDir, f))]),
);
for (const file of fs.readdirSync(examplesDir).filter((f) => /\.PAS$/.test(f)).sort()) {
  const name = file.replace(/\.PAS$/, "");
  await test(`example ${name} matches the native build`, async () => {
    await page.selectOption("#examples", file);
    await runInPage(page, { mode: "R", seed: 7 });
    await finishRun(page);
    const got = await page.evaluate(() => window.halvic.transcript.out);
    const want = nativeOutput([`${name} -R --seed=7`], { [file]: readLatin1(path.join(examplesDir, file)), ...dataFiles }, "");
    sameBytes(got, want, name);
  });
}
await page.screenshot({ path: path.join(shots, "run.png") });

// The golden cases: each case's runs over its files and input, compared with
// its expected output. Left out: the trace without a terminal (the page always
// has its trace window) and names the page's file store cannot hold as given.
const casesDir = path.join(root, "tests", "cases");
const notInPage = new Set(["trace-without-terminal"]);
for (const c of fs.readdirSync(casesDir).sort()) {
  if (notInPage.has(c)) continue;
  await test(`case ${c}`, async () => {
    const dir = path.join(casesDir, c);
    const commands = readLatin1(path.join(dir, "args")).split("\n").filter((l, i, all) => l !== "" || all.length === 1);
    const files = {};
    if (fs.existsSync(path.join(dir, "files")))
      for (const f of fs.readdirSync(path.join(dir, "files"))) files[f] = readLatin1(path.join(dir, "files", f));
    const input = fs.existsSync(path.join(dir, "stdin")) ? readLatin1(path.join(dir, "stdin")) : "";
    const got = await page.evaluate(([cmds, fls, inp]) => window.halvic.runScript(cmds, fls, inp), [
      commands.map((l) => shellWords(l).join(" ")),
      files,
      input,
    ]);
    sameBytes(got, readLatin1(path.join(dir, "expected")), c);
  });
}

// ---- Input, errors, trace, graphics, break, share -------------------------------

await test("a READLN waits for the console's line", async () => {
  await runInPage(page, {
    name: "ASK",
    source: "PROGRAM ASK(INPUT, OUTPUT);\nVAR I: INTEGER;\nBEGIN\n  WRITE('NUMBER? ');\n  READLN(I);\n  WRITELN('TWICE ', 2 * I:1)\nEND.\n",
  });
  await waitStatus(page, "waiting for input");
  check((await page.evaluate(() => window.halvic.transcript.out)).endsWith("NUMBER? "), "the prompt is shown before the read");
  await page.fill("#conin", "21");
  await page.press("#conin", "Enter");
  await page.waitForFunction(() => window.halvic.transcript.out.includes("TWICE 42\n"));
  await page.screenshot({ path: path.join(shots, "input.png") });
  await finishRun(page);
});

// A read that waits returns to the page; the run goes on with the same
// schedule, step count and machine as the native build's, whose read blocks.
await test("a process waiting for input: the same run as the native build's", async () => {
  const source =
    "PROGRAM MIX(INPUT, OUTPUT);\nVAR X, S : INTEGER;\n" +
    "PROCEDURE READER;\nBEGIN\n  READ(X);\n  S := S + X;\n  READ(X);\n  S := S + X\nEND;\n" +
    "PROCEDURE COUNTER;\nVAR I : INTEGER;\nBEGIN\n  FOR I := 1 TO 40 DO S := S + 1\nEND;\n" +
    "BEGIN\n  S := 0;\n  COBEGIN\n    READER; COUNTER; COUNTER\n  COEND;\n  WRITELN('S = ', S:1)\nEND.\n";
  await runInPage(page, { name: "MIX", source, seed: 11, star: true });
  await waitStatus(page, "waiting for input");
  await page.fill("#conin", "100");
  await page.press("#conin", "Enter");
  await waitStatus(page, "waiting for input");
  await page.fill("#conin", "1000");
  await page.press("#conin", "Enter");
  // The closing prompt takes the rest of that line, as it does natively.
  await waitStatus(page, "ready");
  const got = await page.evaluate(() => window.halvic.transcript.out);
  sameBytes(got, nativeOutput(["MIX -R* --seed=11"], { "MIX.PAS": source }, "100\n1000\n"), "MIX");
});

await test("compile errors are marked and link to their lines", async () => {
  const faulty = readLatin1(path.join(casesDir, "compiler-errors", "files", "FAULTY.PAS"));
  await runInPage(page, { name: "FAULTY", mode: "C", source: faulty });
  await finishRun(page);
  const links = await page.$$eval("#console a.error", (as) => as.map((a) => [a.textContent, a.dataset.line, a.title]));
  check(links[0] && links[0][2] === "line 4: TYPES MUST MATCH IN AN ASSIGNMENT", "the mark names its message: " + JSON.stringify(links));
  // Listed line 3 (from 0) holds I := TRUE, line 4 the undeclared J.
  check(JSON.stringify(links.map((l) => l[1])) === JSON.stringify(["4", "5"]), "links to lines 4 and 5: " + JSON.stringify(links));
  check(links.every((l) => l[0].startsWith("[**>")), "the links are the mark lines");
  check((await page.locator(".cm-error-line").count()) === 2, "two lines marked in the editor");
  await page.locator("#console a.error").nth(1).click();
  const [line, text, source] = await page.evaluate(() => [
    window.halvic.cursorLine(),
    window.halvic.lineText(window.halvic.cursorLine()),
    window.halvic.source(),
  ]);
  check(line === 5 && text === "  J := 1", `the link put the cursor on line 5: ${line} ${JSON.stringify(text)}`);
  check(source === faulty, "the source is as it was");
  await page.screenshot({ path: path.join(shots, "errors.png") });
});

const countsem = readLatin1(path.join(examplesDir, "COUNTSEM.PAS"));

await test("a trace shows the entries, the separator and the output area", async () => {
  // While it runs, with a delay after each step: the entries of the processes.
  await runInPage(page, { name: "COUNTSEM", mode: "T", delay: 5, source: countsem, seed: 3 });
  await page.waitForFunction(() => {
    const rows = window.halvic.page.traceRows.slice(0, 15).join("\n");
    return rows.includes("ADDER") && rows.includes("curr");
  }, null, { timeout: 30000 });
  await page.screenshot({ path: path.join(shots, "trace.png") });
  let rows = await page.evaluate(() => window.halvic.page.traceRows);
  check(rows.length === 25 && rows.every((r) => r.length === 80), "80 by 25");
  check(rows[15] === "\u2500".repeat(79) + " ", "the separator on line 16: " + JSON.stringify(rows[15]));
  // Two entries of 36 characters a line: the current one marked with "*".
  check(rows.slice(0, 15).some((r) => /^ {4}[* ]\S/.test(r) && /^.{36} {4}[* ]\S/.test(r)), "two entries on a line:\n" + rows.join("\n"));
  await page.click("#stop");
  await waitStatus(page, "ready");
  // To its end without a delay: the output area holds the output and the prompt.
  await runInPage(page, { name: "COUNTSEM", mode: "T", delay: 0, source: countsem, seed: 3 });
  await waitStatus(page, "waiting for input", 60000);
  rows = await page.evaluate(() => window.halvic.page.traceRows);
  const output = rows.slice(16).join("\n");
  check(output.includes("TOTAL = 300"), "the output area holds the program's output:\n" + output);
  check(output.includes("Press <ENTER> To Return To The Main Menu"), "and the closing prompt");
  await page.press("#conin", "Enter");
  await waitStatus(page, "ready");
});

await test("graphics draws the semaphore display on the canvas", async () => {
  await runInPage(page, { name: "COUNTSEM", mode: "G", delay: 0, source: countsem, seed: 3 });
  await waitStatus(page, "waiting for input", 60000);
  const px = await page.evaluate(() => {
    const ctx = document.getElementById("canvas").getContext("2d");
    const at = (x, y) => {
      const d = ctx.getImageData(x, y, 1, 1).data;
      return (d[0] << 16) | (d[1] << 8) | d[2];
    };
    // Legend circle 1 at (1 * (639 / 12), 479 / 10); processes i at
    // (639 / 8 * (2 * (i / 3) + 1), 479 / 9 * (2 * (i % 3) + 3)).
    return { legend1: at(53, 47), legend2: at(106, 47), p1: at(79, 265), p2: at(79, 371), p3: at(237, 159) };
  });
  await page.screenshot({ path: path.join(shots, "graphics.png") });
  check(px.legend1 === 0x0000aa, "MUTEX's legend circle in colour 1: " + px.legend1.toString(16));
  check(px.legend2 === 0, "no second semaphore: " + px.legend2.toString(16));
  const states = [0x00aa00, 0xaa0000, 0xffff55, 0xffffff];
  for (const p of ["p1", "p2", "p3"]) check(states.includes(px[p]), `${p} in a state's colour: ${px[p].toString(16)}`);
  await page.press("#conin", "Enter");
  await waitStatus(page, "ready");
});

await test("a recorded schedule replays the same run", async () => {
  const counter = readLatin1(path.join(examplesDir, "COUNTER.PAS"));
  await runInPage(page, { name: "COUNTER", source: counter, schedule: "record" });
  await finishRun(page);
  const recorded = await page.evaluate(() => window.halvic.transcript.out);
  check(await page.locator("#filelist li", { hasText: "COUNTER.SCH" }).count() === 1, "the schedule file is among the files");
  await runInPage(page, { name: "COUNTER", schedule: "replay" });
  await finishRun(page);
  sameBytes(await page.evaluate(() => window.halvic.transcript.out), recorded, "the replay");
});

// ---- The schedule search and the student as scheduler ---------------------------

// Two processes that take two semaphores in opposite orders.
const twolock =
  "PROGRAM TWOLOCK(OUTPUT);\nVAR A, B : INTEGER;\n" +
  "PROCEDURE P1;\nBEGIN\n  WAIT(A); WAIT(B); SIGNAL(B); SIGNAL(A)\nEND;\n" +
  "PROCEDURE P2;\nBEGIN\n  WAIT(B); WAIT(A); SIGNAL(A); SIGNAL(B)\nEND;\n" +
  "BEGIN\n  A := 1; B := 1;\n  COBEGIN\n    P1; P2\n  COEND;\n  WRITELN('DONE')\nEND.\n";

// The page's file as characters 0..255.
const pageFile = (name) =>
  page.evaluate((n) => String.fromCharCode(...window.halvic.page.module.FS.readFile("/files/" + n)), name);

await test("the search finds a deadlock, writes its schedules, and a finding's link replays it", async () => {
  await page.fill("#states", "200000");
  await runInPage(page, { name: "TWOLOCK", mode: "S", source: twolock });
  await waitStatus(page, "waiting for input", 60000);
  const report = await page.evaluate(() => window.halvic.transcript.out);
  check(report.includes("A DEADLOCK can be reached."), "the deadlock is reported:\n" + report.slice(-1500));
  check(report.includes("The search is complete"), "a complete search");
  check(report.includes("Complete runs print 1 output:") && report.includes("    | DONE"), "and the one output of the runs that end");
  await page.screenshot({ path: path.join(shots, "search.png") });
  await page.press("#conin", "Enter");
  await waitStatus(page, "ready");
  // The native search of the same program writes the same schedule files;
  // its replay is the page's replay, byte for byte.
  const want = {};
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "halvic-web-"));
  try {
    fs.writeFileSync(path.join(dir, "TWOLOCK.PAS"), twolock, "latin1");
    execFileSync(native, ["TWOLOCK", "-R", "--explore", "--max-states=200000", "--max-memory=1024"], { cwd: dir, input: "", stdio: ["pipe", "ignore", "ignore"] });
    for (const f of ["TWOLOCK-deadlock.sch", "TWOLOCK-deadlock-shortest.sch"]) want[f] = readLatin1(path.join(dir, f));
    want.replay = execFileSync(native, ["TWOLOCK", "-R", "--replay=TWOLOCK-deadlock.sch"], { cwd: dir, input: "\n", encoding: "latin1", stdio: ["pipe", "pipe", "ignore"] });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  for (const f of ["TWOLOCK-deadlock.sch", "TWOLOCK-deadlock-shortest.sch"]) sameBytes(await pageFile(f), want[f], f);
  const links = await page.$$eval("#console a.replay", (as) => as.map((a) => a.dataset.file));
  check(links.includes("TWOLOCK-deadlock.sch") && links.includes("TWOLOCK-output1.sch"), "links to the findings: " + JSON.stringify(links));
  await page.locator("#console a.replay", { hasText: "-R --replay=TWOLOCK-deadlock.sch" }).click();
  await waitStatus(page, "waiting for input", 30000);
  await page.press("#conin", "Enter");
  await finishRun(page);
  const replay = await page.evaluate(() => window.halvic.transcript.out);
  check(/DEADLOCK/.test(replay), "the replay ends in the deadlock:\n" + replay.slice(-800));
  sameBytes(replay, want.replay, "the replay");
});

await test("a bound on the preemptions searches the schedules within it and claims nothing beyond", async () => {
  // The deadlock needs one preemption: P1 switched away holding A.
  await page.fill("#preemptions", "0");
  await runInPage(page, { name: "TWOLOCK", mode: "S", source: twolock });
  await waitStatus(page, "waiting for input", 60000);
  const report = await page.evaluate(() => window.halvic.transcript.out);
  await page.press("#conin", "Enter");
  await waitStatus(page, "ready");
  await page.fill("#preemptions", "");
  check(report.includes("No deadlock was found in the schedules with at most 0 preemptions."), "no deadlock within the bound:\n" + report.slice(-1500));
  check(report.includes("The search is NOT complete: it followed every schedule with at most 0 preemptions (--max-preemptions)"), "the bound is named");
  check(report.includes("    | DONE"), "the output within the bound");
});

await test("the depth-first search finds the deadlock and the same states", async () => {
  await page.check("#optDepth");
  await runInPage(page, { name: "TWOLOCK", mode: "S", source: twolock });
  await waitStatus(page, "waiting for input", 60000);
  const report = await page.evaluate(() => window.halvic.transcript.out);
  await page.press("#conin", "Enter");
  await waitStatus(page, "ready");
  await page.uncheck("#optDepth");
  check(report.includes("A DEADLOCK can be reached.\n  the fewest preemptions (1): "), "the deadlock with its fewest preemptions:\n" + report.slice(-1500));
  // The native searches of the same program: the breadth-first one's states,
  // and the depth-first one's states and transitions.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "halvic-web-"));
  let broad = "", deep = "";
  try {
    fs.writeFileSync(path.join(dir, "TWOLOCK.PAS"), twolock, "latin1");
    const search = (extra) => execFileSync(native, ["TWOLOCK", "-R", "--explore", ...extra], { cwd: dir, input: "\n", encoding: "latin1", stdio: ["pipe", "pipe", "ignore"] });
    broad = search([]);
    deep = search(["--depth-first"]);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  const states = (text) => (/Searched: (\d+ states? stored)/.exec(text) || [])[1];
  const counts = (text) => (/Searched: (\d+ states? stored, \d+ transitions?)/.exec(text) || [])[1];
  check(states(report) && states(report) === states(broad), `the states of the breadth-first search: ${states(report)} and ${states(broad)}`);
  check(counts(report) && counts(report) === counts(deep), `the native depth-first search's: ${counts(report)} and ${counts(deep)}`);
  check(report.includes("The search is complete"), "a complete search");
});

await test("the search reads the whole console input first, as typed in the page", async () => {
  // Two lines, then the end of the input: the search waits for all of it
  // before it begins, and every schedule reads the same.
  const source =
    "PROGRAM TWICE(INPUT, OUTPUT);\nVAR X, Y : INTEGER;\nBEGIN\n  READ(X);\n  READ(Y);\n  WRITELN(X * Y:1)\nEND.\n";
  await runInPage(page, { name: "TWICE", mode: "S", source });
  for (const line of ["6", "7"]) {
    await waitStatus(page, "waiting for input");
    await page.fill("#conin", line);
    await page.press("#conin", "Enter");
  }
  await waitStatus(page, "waiting for input");
  await page.press("#conin", "Control+d");
  await waitStatus(page, "ready", 30000);
  const report = await page.evaluate(() => window.halvic.transcript.out);
  check(report.includes("Complete runs print 1 output:") && report.includes("    | 42\n"), "6 * 7 in every schedule:\n" + report.slice(-900));
});

await test("a long search shows that it works, the page answers, and Stop ends it with its report", async () => {
  // Three unguarded adders of 60 increments: far more states than a second's search.
  const adders =
    "PROGRAM ADDERS(OUTPUT);\nVAR N : INTEGER;\nPROCEDURE ADD;\nVAR I, C : INTEGER;\nBEGIN\n" +
    "  FOR I := 1 TO 60 DO\n  BEGIN\n    C := N;\n    N := C + 1\n  END\nEND;\n" +
    "BEGIN\n  N := 0;\n  COBEGIN\n    ADD; ADD; ADD\n  COEND;\n  WRITELN(N:1)\nEND.\n";
  await page.fill("#states", "100000000");
  await runInPage(page, { name: "ADDERS", mode: "S", source: adders });
  await page.waitForFunction(() => /^searching \(\d+ s\)/.test(document.getElementById("status").textContent), null, { timeout: 10000 });
  const before = Date.now();
  await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
  check(Date.now() - before < 2000, "the page answers while the search runs");
  await page.click("#stop");
  await waitStatus(page, "ready", 10000);
  const report = await page.evaluate(() => window.halvic.transcript.out);
  check(/The search is NOT complete: it was broken off \(Ctrl-C\); it expanded \d+ of the \d+ states stored/.test(report),
        "the report says what it covered:\n" + report.slice(-1200));
  check(report.includes("No deadlock was found in the part searched."), "and claims nothing absent");
  await page.fill("#states", "200000");
});

// A trace run with --choose and --record, each question answered by
// answer(digits offered, decision number); the schedule file it wrote.
async function chooseRun(answer) {
  await page.setChecked("#optChoose", true);
  await runInPage(page, { name: "COUNTSEM", mode: "T", delay: 0, source: countsem, seed: 3, schedule: "record" });
  for (;;) {
    await page.waitForFunction(() => /^waiting for (a key|input)$/.test(document.getElementById("status").textContent), null, { timeout: 30000 });
    if ((await status(page)) === "waiting for input") break;
    const rows = (await page.evaluate(() => window.halvic.page.traceRows)).join("\n");
    const q = /decision (\d+): which process runs\? ([\d ]+) \(/.exec(rows);
    check(q, "the question in the trace window:\n" + rows);
    await page.press("#trace", answer(q[2].split(" "), Number(q[1])));
  }
  await page.press("#conin", "Enter");
  await waitStatus(page, "ready");
  await page.setChecked("#optChoose", false);
  return pageFile("COUNTSEM.SCH");
}

// A schedule file's events, one a line.
const events = (schedule) => schedule.split("\n").filter((l) => /^(run|signal|random) /.test(l));

await test("--choose in the trace: the keys pick the processes, other keys leave the seed's schedule", async () => {
  // The run that waits for every key draws the generator as a run without
  // questions does: left to the scheduler, it is the seed's run.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "halvic-web-"));
  let seeded;
  try {
    fs.writeFileSync(path.join(dir, "COUNTSEM.PAS"), countsem, "latin1");
    execFileSync(native, ["COUNTSEM", "-R", "--seed=3", "--record=COUNTSEM.SCH"], { cwd: dir, input: "", stdio: ["pipe", "ignore", "ignore"] });
    seeded = readLatin1(path.join(dir, "COUNTSEM.SCH"));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  let asked = 0;
  sameBytes(await chooseRun(() => (++asked, "x")), seeded, "left to the scheduler");
  check(asked > 1, "questions were asked: " + asked);
  // The third question answered with a process the generator did not
  // draw: that decision runs it, with the slice the generator drew, and the
  // events before it are the seed's.
  const want = events(seeded);
  let questions = 0;
  let picked = null;
  const chosen = events(
    await chooseRun((digits, n) => {
      if (++questions !== 3) return "x";
      const drawn = want[n - 1].split(" ")[1];
      picked = { n, k: digits.find((d) => d !== drawn) };
      return picked.k;
    }),
  );
  check(picked && picked.k, "a third question with two processes or more");
  const n = picked.n;
  check(JSON.stringify(chosen.slice(0, n - 1)) === JSON.stringify(want.slice(0, n - 1)), "the events before the choice are the seed's");
  check(chosen[n - 1] === `run ${picked.k} ${want[n - 1].split(" ")[2]}`, `decision ${n}: ${chosen[n - 1]}, seeded ${want[n - 1]}, picked ${picked.k}`);
});

await test("Stop breaks an endless run and the page answers meanwhile", async () => {
  await runInPage(page, {
    name: "FOREVER",
    source: "PROGRAM FOREVER(OUTPUT);\nVAR I: INTEGER;\nBEGIN\n  I := 0;\n  WHILE TRUE DO I := 1 - I\nEND.\n",
  });
  await waitStatus(page, "running");
  const before = Date.now();
  await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
  check(Date.now() - before < 2000, "the page answers while the program runs");
  check((await status(page)) === "running", "still running");
  await page.click("#stop");
  await waitStatus(page, "ready", 10000);
});

await test("Ctrl-C breaks a run waiting for input", async () => {
  await runInPage(page, {
    name: "ASK",
    source: "PROGRAM ASK(INPUT, OUTPUT);\nVAR I: INTEGER;\nBEGIN\n  READLN(I)\nEND.\n",
  });
  await waitStatus(page, "waiting for input");
  await page.press("#conin", "Control+c");
  await waitStatus(page, "ready", 10000);
});

await test("a Share link opens the same program", async () => {
  const src = "PROGRAM SHARED(OUTPUT);\n{ all of it: quotes ' and braces } }\nBEGIN\n  WRITELN('HELLO')\nEND.\n";
  await page.evaluate((s) => window.halvic.setSource(s), src);
  await page.fill("#name", "SHARED");
  await page.click("#share");
  await page.waitForFunction(() => location.hash.includes("src="));
  const url = page.url();
  check(url.includes("#name=SHARED&src="), "the source is in the fragment: " + url);
  const other = await openPage(url);
  check((await other.evaluate(() => window.halvic.source())) === src, "the same source");
  check((await other.inputValue("#name")) === "SHARED", "the same name");
  await other.close();
});

await test("data files: uploaded, read and written by the program, downloaded", async () => {
  const upload = path.join(os.tmpdir(), "NUMS.DAT");
  fs.writeFileSync(upload, "3\n4\n5\n");
  await page.setInputFiles("#upload", upload);
  // The page reads the file after the input has it: it is removed once the page lists it.
  await page.waitForSelector("#filelist li:has-text('NUMS.DAT')");
  fs.rmSync(upload);
  await runInPage(page, {
    name: "TOTALS",
    source:
      "PROGRAM TOTALS(INPUT, OUTPUT, NUMS, SUMS);\nVAR N, S : INTEGER;\nBEGIN\n  S := 0;\n  RESET(NUMS);\n" +
      "  WHILE NOT EOF(NUMS) DO\n  BEGIN\n    READLN(NUMS, N);\n    S := S + N\n  END;\n  CLOSE(NUMS);\n" +
      "  REWRITE(SUMS);\n  WRITELN(SUMS, 'SUM ', S:1);\n  CLOSE(SUMS)\nEND.\n",
  });
  await finishRun(page);
  const out = await page.evaluate(() => window.halvic.transcript.out);
  check(!/HALT|ERROR MESSAGE/.test(out), "the program ran: " + out.slice(-300));
  const item = page.locator("#filelist li", { hasText: "SUMS.DAT" });
  const [download] = await Promise.all([page.waitForEvent("download"), item.locator("button", { hasText: "download" }).click()]);
  check(download.suggestedFilename() === "SUMS.DAT", "the file's name: " + download.suggestedFilename());
  const saved = await download.path();
  check(fs.readFileSync(saved, "latin1") === "SUM 12\n", "3 + 4 + 5 written by the program: " + JSON.stringify(fs.readFileSync(saved, "latin1")));
});

await test("a fault inside the system ends the run with a message, and the next run works", async () => {
  await runInPage(page, { name: "FOREVER", source: "PROGRAM FOREVER(OUTPUT);\nBEGIN\n  WHILE TRUE DO\nEND.\n" });
  await waitStatus(page, "running");
  // A trap as the compiled code raises one (an unreachable instruction, say).
  await page.evaluate(() => {
    const m = window.halvic.page.module;
    m._halvic_resume = () => {
      throw new WebAssembly.RuntimeError("unreachable");
    };
  });
  await page.waitForFunction(() => document.getElementById("console").textContent.includes("The run stopped"));
  await waitStatus(page, "ready");
  await page.selectOption("#examples", "PRIMES.PAS");
  await runInPage(page, { mode: "R" });
  await finishRun(page);
  check((await page.evaluate(() => window.halvic.transcript.out)).includes("THERE ARE 62 PRIMES UP TO 300"), "a fresh system runs the next program");
});

await test("a missing wasm file shows a message, not a blank page", async () => {
  const p = await context.newPage();
  await p.route("**/halvic.wasm", (r) => r.fulfill({ status: 404, body: "not found" }));
  await p.goto(base);
  await p.waitForSelector("#failure:not([hidden])", { timeout: 30000 });
  const text = await p.textContent("#failure");
  check(/could not be loaded/.test(text) && /halvic\.wasm/.test(text), "a clear message: " + text);
  await p.screenshot({ path: path.join(shots, "failure.png") });
  await p.close();
});

await browser.close();
server.close();
const failed = results.filter((r) => !r.ok);
console.log(`${results.length - failed.length} of ${results.length} browser tests passed`);
process.exit(failed.length ? 1 : 0);
