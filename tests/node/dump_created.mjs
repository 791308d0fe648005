// Prints what mdb-reader sees in an Access file as one JSON object:
//   { "password": ..., "tables": [names], "data": { table: [rows] },
//     "columns": { table: [{name, type, size, autoLong}] } }
// Usage: node dump_created.mjs FILE [PASSWORD]
// Binary values are printed as hex, dates as ISO text.
import { readFileSync } from "node:fs";
import MDBReader from "mdb-reader";

const [file, password] = process.argv.slice(2);
const reader = new MDBReader(readFileSync(file), password ? { password } : undefined);

const show = (v) => {
  if (v instanceof Date) return v.toISOString();
  if (Buffer.isBuffer(v)) return "hex:" + v.toString("hex");
  return v;
};

const out = { password: reader.getPassword(), tables: reader.getTableNames(), data: {}, columns: {} };
for (const name of out.tables) {
  const table = reader.getTable(name);
  out.columns[name] = table.getColumns().map((c) => ({ name: c.name, type: c.type, size: c.size, autoLong: !!c.autoLong }));
  out.data[name] = table.getData().map((row) => Object.fromEntries(Object.entries(row).map(([k, v]) => [k, show(v)])));
}
process.stdout.write(JSON.stringify(out) + "\n");
