// The DuckDB side of bench_resultados: loads the rows from the CSV file the
// benchmark wrote, then, for each "run" line on standard input, computes the
// sums of every level with GROUP BY and reads every value of every result row,
// answering with its time and the figures of the benchmark's checksum:
//   <seconds> <groups of level 0..4> <sum> <sum by position> <sum by position and group>
// where the seconds are processor time with one thread, elapsed time with more.
// Usage: node duckdb_sums.mjs <folder with node_modules> <rows.csv> <threads|default>
import { createRequire } from 'node:module';
import { createInterface } from 'node:readline';
import { join } from 'node:path';

const [folder, csv, threads] = process.argv.slice(2);
const require = createRequire(join(folder, 'node_modules', 'package.json'));
const { DuckDBInstance } = require('@duckdb/node-api');

const keys = ['Distrito', 'Municipio', 'Seccion', 'CveCasilla'];
const options = threads === 'default' ? {} : { threads: String(threads) };
const instance = await DuckDBInstance.create(':memory:', options);
const db = await instance.connect();
// Every field a 32-bit integer, as the dataset holds it.
const source = `read_csv('${csv.replaceAll("'", "''")}', header = true)`;
const columns = (await db.runAndReadAll(`SELECT * FROM ${source} LIMIT 0`)).columnNames();
await db.run(`CREATE TABLE r AS SELECT ${columns.map((c) => `${c}::INTEGER AS ${c}`).join(', ')} FROM ${source}`);
const votes = columns.slice(keys.length);

// The values of a group in the server's column order: every vote field, the
// total, the valid votes (all but "Nulos") and the common candidacy with its members.
function levelQuery(level) {
    const k = keys.slice(0, level);
    const sums = votes.map((v) => `SUM(${v})`);
    const valid = votes.filter((v) => v !== 'Nulos').map((v) => `SUM(${v})`);
    const cols = [...k, ...sums.map((s) => `${s}::DOUBLE`), `(${sums.join(' + ')})::DOUBLE`,
                  `(${valid.join(' + ')})::DOUBLE`, 'SUM(CC_P1_P2 + P1 + P2)::DOUBLE'];
    return `SELECT ${cols.join(', ')} FROM r` + (level ? ` GROUP BY ${k.join(', ')}` : '');
}
const queries = [0, 1, 2, 3, 4].map(levelQuery);

async function run() {
    const groups = [];
    let sum = 0, byPosition = 0, byGroup = 0;
    for (let level = 0; level < queries.length; ++level) {
        const result = await db.run(queries[level]);
        let count = 0;
        for (let chunk = await result.fetchChunk(); chunk && chunk.rowCount > 0;
             chunk = await result.fetchChunk()) {
            const n = chunk.rowCount;
            const weight = new Float64Array(n).fill(0);
            for (let k = 0; k < level; ++k) {
                const vector = chunk.getColumnVector(k);
                for (let i = 0; i < n; ++i) weight[i] += vector.getItem(i);
            }
            for (let i = 0; i < n; ++i) weight[i] = 1 + (weight[i] % 997);
            for (let c = level; c < chunk.columnCount; ++c) {
                const items = chunk.getColumnVector(c).items;
                const position = c - level + 1;
                for (let i = 0; i < n; ++i) {
                    const v = items[i];
                    sum += v;
                    byPosition += v * position;
                    byGroup += v * position * weight[i];
                }
            }
            count += n;
        }
        groups.push(count);
    }
    return [...groups, sum, byPosition, byGroup];
}

const version = (await db.runAndReadAll("SELECT version(), current_setting('threads')")).getRows()[0];
process.stdout.write(`ready ${version[0]} ${version[1]}\n`);
for await (const line of createInterface({ input: process.stdin })) {
    if (line.trim() !== 'run') continue;
    // One thread: the processor time it took, as the benchmark times its own
    // side; more threads: the time that passed.
    const start = process.hrtime.bigint(), cpu = process.cpuUsage();
    const figures = await run();
    const used = process.cpuUsage(cpu);
    const seconds = threads === '1' ? (used.user + used.system) / 1e6
                                    : Number(process.hrtime.bigint() - start) / 1e9;
    process.stdout.write(`${seconds} ${figures.join(' ')}\n`);
}
instance.closeSync?.();
