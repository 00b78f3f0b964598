// Validates each .glb named on the command line with the Khronos glTF
// validator; prints one line per file and exits 1 when any has an error or a
// warning.
'use strict';
const fs = require('fs');
const validator = require('gltf-validator');

async function main(files) {
  let failed = 0;
  for (const file of files) {
    const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)));
    const { numErrors, numWarnings } = report.issues;
    console.log(`${file}: ${numErrors} errors, ${numWarnings} warnings`);
    if (numErrors > 0 || numWarnings > 0) {
      failed = 1;
      for (const m of report.issues.messages) console.log(`  ${m.severity} ${m.code} ${m.pointer || ''}: ${m.message}`);
    }
  }
  return failed;
}

main(process.argv.slice(2)).then((status) => process.exit(status), (e) => {
  console.error(e);
  process.exit(2);
});
