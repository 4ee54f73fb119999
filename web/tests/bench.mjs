// The page's speed against the native build on the benchmark programs
// (bench/): each program compiled, then its object file run in mode E, in
// the page (Debian's chromium) and natively, the fastest of RUNS runs each.
//   node tests/bench.mjs ../build/halvic [runs]
import { chromium } from "playwright-core";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { serve } from "../serve.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);
const root = path.resolve(here, "..", "..");
const native = path.resolve(process.argv[2] || path.join(root, "build", "halvic"));
const runs = Number(process.argv[3] || 3);
const chromiumPath =
  process.env.HALVIC_CHROMIUM ||
  (process.env.PATH || "").split(":").map((d) => path.join(d, "chromium")).find((p) => fs.existsSync(p));

const server = await serve(path.join(here, "..", "dist"));
const browser = await chromium.launch({
  executablePath: chromiumPath,
  args: ["--disable-gpu", "--disable-background-networking", "--disable-component-update", "--no-first-run"],
});
const page = await browser.newPage();
await page.goto(`http://127.0.0.1:${server.address().port}/`);
await page.waitForFunction(() => document.getElementById("status").textContent === "ready");

const names = ["SIEVE", "FIB", "MATMUL", "SERIES", "SEMA"];
const ratios = [];
console.log(`${"program".padEnd(8)} ${"native s".padStart(9)} ${"page s".padStart(9)}  page/native`);
for (const name of names) {
  const source = fs.readFileSync(path.join(root, "bench", `${name}.PAS`), "latin1");
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "halvic-bench-"));
  fs.writeFileSync(path.join(dir, `${name}.PAS`), source, "latin1");
  execFileSync(native, [name, "-c"], { cwd: dir, stdio: "ignore" });
  let nativeBest = Infinity;
  let nativeOut = "";
  for (let i = 0; i < runs; ++i) {
    const t0 = process.hrtime.bigint();
    nativeOut = execFileSync(native, [name, "-e"], { cwd: dir, encoding: "latin1", stdio: ["ignore", "pipe", "ignore"] });
    nativeBest = Math.min(nativeBest, Number(process.hrtime.bigint() - t0) / 1e9);
  }
  fs.rmSync(dir, { recursive: true, force: true });
  await page.evaluate(([n, s]) => window.halvic.runScript([`${n} -c`], { [`${n}.PAS`]: s }, ""), [name, source]);
  let pageBest = Infinity;
  let pageOut = "";
  for (let i = 0; i < runs; ++i) {
    const [t, out] = await page.evaluate(async (n) => {
      const t0 = performance.now();
      const out = await window.halvic.runScript([`${n} -e`], null, "");
      return [(performance.now() - t0) / 1000, out];
    }, name);
    pageBest = Math.min(pageBest, t);
    pageOut = out;
  }
  if (pageOut !== nativeOut) console.log(`${name}: the outputs differ`);
  ratios.push(pageBest / nativeBest);
  console.log(`${name.padEnd(8)} ${nativeBest.toFixed(3).padStart(9)} ${pageBest.toFixed(3).padStart(9)}  ${(pageBest / nativeBest).toFixed(2)}`);
}
const geomean = Math.exp(ratios.reduce((a, r) => a + Math.log(r), 0) / ratios.length);
console.log(`geometric mean page/native: ${geomean.toFixed(2)}`);
await browser.close();
server.close();
