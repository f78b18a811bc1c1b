// Checks JSON documents against the zod schemas that Dust's official client package
// exports, so the tests' Dust fake answers as the real service does and zelvik's requests
// are what the service accepts.
//
// Usage: node validate.js <node_modules folder> <cases file>
// The cases file holds a JSON array of {"label", "schema", "document"}: "schema" names an
// export of the package ("PublicPostConversationsRequestBodySchema", ...) or one of the
// wrappers below. Every document is checked; each failure is printed with its label and
// zod's account of what does not match. Exit status: 0 when all match, 1 when any does not,
// 2 when the package or the cases cannot be read.
"use strict";

const fs = require("fs");
const path = require("path");

function fail(message) {
  process.stderr.write(`validate: ${message}\n`);
  process.exit(2);
}

if (process.argv.length !== 4) fail("usage: node validate.js <node_modules folder> <cases file>");
const modules = path.resolve(process.argv[2]);

let dust, z, version;
try {
  dust = require(path.join(modules, "@dust-tt/client"));
  z = require(path.join(modules, "zod"));
  version = JSON.parse(fs.readFileSync(path.join(modules, "@dust-tt/client/package.json"), "utf8")).version;
} catch (err) {
  fail(`cannot load @dust-tt/client from ${modules}: ${err.message}`);
}

// Wrappers built only from the package's own exports: the envelope of one event of an
// agent message's stream (as its stream loop reads it) and the body of an error answer.
const wrappers = {
  AgentMessageEvent: () => z.object({ eventId: z.string(), data: dust.AgentMessageEventDataSchema }),
  APIErrorBody: () => z.object({ error: dust.APIErrorSchema }),
};

function schemaFor(name) {
  if (wrappers[name]) return wrappers[name]();
  const schema = dust[name];
  if (!schema || typeof schema.safeParse !== "function") return null;
  return schema;
}

let cases;
try {
  cases = JSON.parse(fs.readFileSync(process.argv[3], "utf8"));
} catch (err) {
  fail(`cannot read cases: ${err.message}`);
}
if (!Array.isArray(cases)) fail("cases must be a JSON array");

let failures = 0;
for (const c of cases) {
  const schema = schemaFor(c.schema);
  if (!schema) {
    failures++;
    process.stdout.write(`FAIL ${c.label}: no schema ${c.schema} in @dust-tt/client ${version}\n`);
    continue;
  }
  const result = schema.safeParse(c.document);
  if (!result.success) {
    failures++;
    const issues = result.error.issues
      .slice(0, 8)
      .map((i) => `${i.path.join(".") || "(root)"}: ${i.message}`)
      .join("; ");
    process.stdout.write(`FAIL ${c.label} (${c.schema}): ${issues}\n`);
  }
}
process.stdout.write(`@dust-tt/client ${version}: ${cases.length} documents checked, ${failures} not matching\n`);
process.exit(failures === 0 ? 0 : 1);
