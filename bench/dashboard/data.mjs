// A data folder holding `count` items: the program creates the database, then the rows go in
// with one sqlite3 statement (registering 100,000 items through the commands would take minutes).
// Names, types and departments repeat as in a real register; tokens and asset codes are distinct.
import { execFileSync } from 'node:child_process';
import path from 'node:path';

import { binDir, tempDir } from '../../tests/e2e/harness.mjs';

const NAMES = [
  '사무용 의자',
  '사무용 책상',
  '노트북',
  '모니터',
  '프린터',
  '복합기',
  '냉장고',
  '전자레인지',
  '소화기',
  '청소 도구',
  '사무용품 세트',
];
const TYPES = ['가구', '전자기기', '사무용품', '생활용품', '안전용품', '소모품', '비품'];
const DEPARTMENTS = [
  '총무팀',
  '자재팀',
  '출고팀',
  '영업팀',
  '경영지원팀',
  '관리팀',
  '생산팀',
  '물류팀',
  '인사팀',
  'IT팀',
  '구매팀',
  '회계팀',
];
const SIZES = ['', '', 'S', 'M', 'L', '1200x600'];

const table = (name, values) =>
  `CREATE TEMP TABLE ${name}(k INTEGER PRIMARY KEY, v TEXT);\n` +
  values.map((v, k) => `INSERT INTO ${name} VALUES (${k}, '${v}');`).join('\n');
const pick = (name, size, expr) => `(SELECT v FROM ${name} WHERE k = (${expr}) % ${size})`;

// Fills the data folder `dir` (created by the program if need be) with `count` items.
export function fillDataDir(dir, count, env = process.env) {
  execFileSync(path.join(binDir, 'tolvo-invoke'), ['get_settings', '{}'], {
    env: { ...env, CORVATILE_DATA_DIR: dir },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  insertGenerated(dir, 1, count);
}

// Writes the generated items numbered `from` to `to` into the database of the data folder `dir`
// again, as they were (the same tokens and codes); the program may have it open.
export function insertGenerated(dir, from, to) {
  if (to < from) return;
  // Every second item is a QR item; stock items have some quantity out; one in a hundred is
  // disposed. Newer items have larger numbers, as automatic numbering gives them.
  const sql = `.timeout 10000
${table('names', NAMES)}
${table('types', TYPES)}
${table('departments', DEPARTMENTS)}
${table('sizes', SIZES)}
BEGIN;
WITH RECURSIVE n(i) AS (SELECT ${from} UNION ALL SELECT i + 1 FROM n WHERE i < ${to})
INSERT INTO inventory_item (item_name, item_type, item_size, department_name, is_new, asset_code,
  inbound_quantity, outbound_quantity, outbound_to, photo_path, qr_token, public_url, created_at,
  updated_at, synced_at, disposed_at)
SELECT ${pick('names', NAMES.length, 'i * 7')}, ${pick('types', TYPES.length, 'i * 3')},
  ${pick('sizes', SIZES.length, 'i')}, ${pick('departments', DEPARTMENTS.length, 'i * 5')}, i % 3 = 0,
  CASE WHEN i % 2 = 0 THEN printf('QR-%06d', i / 2) ELSE printf('STK-%06d', (i + 1) / 2) END,
  CASE WHEN i % 2 = 0 THEN 1 ELSE 1 + i % 40 END,
  CASE WHEN i % 2 = 0 THEN (i / 2) % 4 = 0 ELSE (i % 40) / 3 END,
  CASE WHEN i % 9 = 0 THEN ${pick('departments', DEPARTMENTS.length, 'i')} ELSE '' END, '',
  printf('%08x%08x', i, (i * 2654435761) % 4294967296),
  CASE WHEN i % 2 = 0 THEN 'corvatile://inventory/' || printf('%08x%08x', i, (i * 2654435761) % 4294967296) ELSE '' END,
  strftime('%Y-%m-%dT%H:%M:%S', 1700000000 + i * 60, 'unixepoch') || '.000000Z',
  strftime('%Y-%m-%dT%H:%M:%S', 1700000000 + i * 60, 'unixepoch') || '.000000Z',
  NULL,
  CASE WHEN i % 100 = 0 THEN strftime('%Y-%m-%dT%H:%M:%S', 1700000000 + i * 60, 'unixepoch') || '.000000Z' END
FROM n;
COMMIT;
`;
  execFileSync('sqlite3', [path.join(dir, 'inventory.db')], { input: sql, stdio: ['pipe', 'ignore', 'inherit'] });
}

// Writes `items` into the database of the data folder `dir`, each newer than every generated item
// and than the one before it: { name, type, size, department, code, inbound, outbound, to, qr },
// all but the name optional. A quantity may be a text, for a value past what a JavaScript number
// holds exactly. The tokens are "f00d" and the item's position in `items`, in 12 digits.
export function insertItems(dir, items) {
  const text = (s) => `'${String(s).replaceAll("'", "''")}'`;
  const rows = items.map((item, i) => {
    const token = `f00d${String(i).padStart(12, '0')}`;
    const url = item.qr ? `corvatile://inventory/${token}` : '';
    const at = new Date(Date.UTC(2030, 0, 1) + i * 1000).toISOString().replace('Z', '000Z');
    const fields = [item.name, item.type ?? '비품', item.size ?? '', item.department ?? '총무팀'].map(text);
    return (
      `(${fields.join(', ')}, 1, ${text(item.code ?? '')}, ${item.inbound ?? 1}, ${item.outbound ?? 0}, ` +
      `${text(item.to ?? '')}, '', '${token}', ${text(url)}, '${at}', '${at}')`
    );
  });
  const sql =
    '.timeout 10000\nINSERT INTO inventory_item (item_name, item_type, item_size, department_name, is_new, ' +
    'asset_code, inbound_quantity, outbound_quantity, outbound_to, photo_path, qr_token, public_url, created_at, ' +
    `updated_at) VALUES ${rows.join(',\n')};`;
  execFileSync('sqlite3', [path.join(dir, 'inventory.db')], { input: sql, stdio: ['pipe', 'ignore', 'inherit'] });
}

// A temporary data folder holding `count` items.
export function makeDataDir(count) {
  const data = tempDir(`tolvo-bench-${count}-`);
  const dir = path.join(data.dir, 'data');
  fillDataDir(dir, count);
  return { dir, remove: data.remove };
}
