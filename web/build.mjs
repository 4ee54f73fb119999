// Builds the page into dist/: the bundled script (editor included), the
// page and its style, the search's worker, the examples, and the compiled halvic.js/halvic.wasm
// from the web build folder given as the first argument.
import * as esbuild from "esbuild";
import fs from "node:fs";
import path from "node:path";

const here = path.dirname(new URL(import.meta.url).pathname);
const wasmBuild = path.resolve(process.argv[2] || path.join(here, "..", "build-web"));
const dist = path.join(here, "dist");
fs.mkdirSync(dist, { recursive: true });

for (const f of ["halvic.js", "halvic.wasm"]) {
  const from = path.join(wasmBuild, f);
  if (!fs.existsSync(from)) {
    console.error(`missing ${from}: build the web build first (make web)`);
    process.exit(1);
  }
  fs.copyFileSync(from, path.join(dist, f));
}

// The examples folder as one module: name -> text (bytes as characters 0..255).
const examplesDir = path.join(here, "..", "examples");
const examples = {};
for (const f of fs.readdirSync(examplesDir).sort())
  if (/\.(PAS|DAT)$/i.test(f)) examples[f] = fs.readFileSync(path.join(examplesDir, f), "latin1");
fs.writeFileSync(
  path.join(here, "src", "examples.gen.js"),
  "export default " + JSON.stringify(examples, null, 1) + ";\n",
);

await esbuild.build({
  entryPoints: [path.join(here, "src", "main.js")],
  bundle: true,
  minify: true,
  format: "iife",
  target: "es2020",
  outfile: path.join(dist, "app.js"),
  logLevel: "warning",
});
for (const f of ["index.html", "style.css", "search.js"])
  fs.copyFileSync(path.join(here, "src", f), path.join(dist, f));
console.log(`page built in ${dist}`);
