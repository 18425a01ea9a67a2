// The measuring side of the dashboard benchmark. `installBench` runs inside the page (its source
// is sent to the browser, so it must not refer to anything outside itself) and puts the
// measurements on window.__bench; both browsers call the same functions.
//
// Times run from the action (a click, a keystroke, the list call) to the first frame painted
// after the screen shows its outcome: a frame is awaited with requestAnimationFrame, and a timer
// set from that frame fires once the frame has been painted.
export function installBench() {
  const fmt = (n) => n.toLocaleString('ko-KR');
  const q = (selector) => document.querySelector(selector);
  const settle = (ms = 250) => new Promise((resolve) => setTimeout(resolve, ms));
  // Where the browser lets the page start a full collection (Chromium with --expose-gc), garbage
  // of an earlier measurement (above all the floor's removed table) is collected before the next
  // one begins rather than in the middle of it. WebKit frees removed nodes at once.
  const collect = async () => {
    if (typeof window.gc === 'function') window.gc();
    await settle();
  };

  // Resolves once a frame in which `cond` held has been painted.
  const painted = (cond = () => true, limitMs = 600000) =>
    new Promise((resolve, reject) => {
      const start = performance.now();
      const poll = () => {
        if (cond()) setTimeout(resolve, 0);
        else if (performance.now() - start > limitMs) reject(new Error('timed out waiting for the screen'));
        else requestAnimationFrame(poll);
      };
      requestAnimationFrame(poll);
    });

  // ---- The program's dashboard ----
  const dataRows = () => document.querySelectorAll('.inventory-table tbody tr[title]');
  const lastDataRow = () => {
    let row = q('.inventory-table tbody')?.lastElementChild;
    while (row && !row.hasAttribute('title')) row = row.previousElementSibling;
    return row;
  };
  const shownCount = () => q('.table-toolbar strong')?.textContent;
  const loading = () => q('.table-toolbar')?.textContent.includes('불러오는 중');
  const inView = (row, box) => {
    const r = row.getBoundingClientRect();
    const b = box.getBoundingClientRect();
    return r.bottom > b.top && r.top < b.bottom;
  };
  const lastRowShown = (code) => {
    const wrap = q('.inventory-table-wrap');
    const row = lastDataRow();
    return !!wrap && !!row && row.cells[1].textContent === code && inView(row, wrap);
  };
  const searchBox = () => q('.filter-grid input[type="text"]');
  const typeInto = (input, text) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const click = (element) =>
    element.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, view: window }));
  // A click on a row's check-box cell or on another cell, timed until the row shows `cls`; a
  // check box is unticked again afterwards, outside the time.
  async function timedClick(row, checkBox, cls) {
    const t0 = performance.now();
    click(row.cells[checkBox ? 0 : 1]);
    await painted(() => row.classList.contains(cls));
    const ms = performance.now() - t0;
    await settle();
    if (checkBox) {
      click(row.cells[0]);
      await painted(() => !row.classList.contains(cls));
      await settle();
    }
    return ms;
  }

  // ---- The floor: a plain table of the same rows, no framework, built from one HTML text ----
  const escape = (s) => String(s).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]);
  const isQr = (i) => i.public_url !== '' || i.qr_token.startsWith('QR-') || i.qr_token.startsWith('kvl-QR-');
  const remaining = (i) => Math.max(0, i.inbound_quantity - i.outbound_quantity);
  const status = (i) =>
    i.disposed_at
      ? '폐기됨'
      : isQr(i)
        ? i.outbound_quantity > 0
          ? '출고됨'
          : '보관중'
        : i.outbound_quantity === 0
          ? '보관중'
          : remaining(i) > 0
            ? '일부출고'
            : '전량출고';
  const rowHtml = (i) =>
    `<tr><td><input type="checkbox"></td><td>${escape(i.asset_code || '-')}</td><td>${escape(i.item_name)}</td>` +
    `<td>${escape(i.item_type)}</td><td>${escape(i.item_size || '-')}</td><td>${escape(i.department_name || '-')}</td>` +
    `<td>${status(i)}</td><td>${escape(i.outbound_to || i.department_name || '-')}</td>` +
    `<td>${i.inbound_quantity}</td><td>${i.outbound_quantity}</td><td>${remaining(i)}</td></tr>`;
  const HEAD = ['', '관리코드', '품목명', '분류', '사이즈', '부서', '상태', '출고 부서', '입고', '출고', '잔여'];
  const matches = (search) => (i) =>
    search === '' ||
    i.item_name.toLowerCase().includes(search) ||
    i.item_type.toLowerCase().includes(search) ||
    i.asset_code.toLowerCase().includes(search);
  let floor = null;

  window.__bench = {
    // What the measurements wait for, from the list as the program returns it.
    async expect(search) {
      const list = await window.invoke('get_inventory_list', { filter: {} });
      const code = (i) => i.asset_code || '-';
      return {
        total: list.length,
        lastCode: code(list[list.length - 1]),
        narrowed: list.filter(matches(search.toLowerCase())).length,
      };
    },

    // The dashboard as it is after start-up: the first section, no filter, nothing ticked.
    async programReset() {
      q('.nav-button').click();
      await painted(() => searchBox());
      if (searchBox().value !== '') typeInto(searchBox(), '');
      await painted(() => !loading());
      await collect();
    },

    // From the refresh click to the count, the first rows and, after scrolling the table to its
    // end, its last row painted.
    async programReady(expect) {
      const t0 = performance.now();
      q('.sidebar-footer button').click();
      await painted(() => !loading() && shownCount() === fmt(expect.total) && dataRows().length > 0);
      const first = performance.now() - t0;
      const wrap = q('.inventory-table-wrap');
      wrap.scrollTop = wrap.scrollHeight;
      await painted(() => lastRowShown(expect.lastCode));
      const total = performance.now() - t0;
      wrap.scrollTop = 0;
      await painted();
      await settle();
      return { first, total };
    },

    async programType(text, count) {
      const input = searchBox();
      const t0 = performance.now();
      typeInto(input, text);
      await painted(() => shownCount() === fmt(count));
      const ms = performance.now() - t0;
      await settle();
      return ms;
    },

    // A plain click on row `index` (it becomes the selection), or on its check box.
    programClick(index, checkBox) {
      return timedClick(dataRows()[index], checkBox, checkBox ? 'inventory-row-checked' : 'inventory-row-selected');
    },

    // The list shown again from the database, after the rows deleted by a measurement were put
    // back: the refresh button, until the count reads `total`.
    async programRefresh(total) {
      const shown = fmt(total);
      q('.sidebar-footer button').click();
      await painted(() => !loading() && shownCount() === shown && dataRows().length > 0);
      q('.inventory-table-wrap').scrollTop = 0;
      await painted();
      await collect();
    },

    // Checks the first `count` rows (a check-box click on the first, a Shift-click on the one
    // at `count`, scrolled to) and deletes them with the toolbar's button, confirmed; timed from
    // the button to the shortened list and its notice painted.
    async programDelete(count) {
      const list = await window.invoke('get_inventory_list', { filter: {} });
      const wrap = q('.inventory-table-wrap');
      const rowOf = (code) => [...dataRows()].find((row) => row.cells[1].textContent === code);
      click(dataRows()[0].cells[0]);
      const last = list[count - 1].asset_code || '-';
      const lastRow = dataRows()[0].getBoundingClientRect().height * (count - 1);
      wrap.scrollTop = lastRow;
      await painted(() => rowOf(last));
      rowOf(last).cells[0].dispatchEvent(
        new MouseEvent('click', {
          bubbles: true,
          cancelable: true,
          view: window,
          shiftKey: true,
        }),
      );
      await painted(() => q('.table-toolbar').textContent.includes(`${count}건 선택됨`));
      wrap.scrollTop = 0;
      await painted();
      await settle();
      // An earlier run's notice must not stand for this one's.
      await painted(() => !q('.toast'));
      const confirm = window.confirm;
      window.confirm = () => true;
      // Formatted once: WebKit makes a number formatter for every toLocaleString call, which in
      // every frame would slow the deletions measured.
      const left = fmt(list.length - count);
      try {
        const t0 = performance.now();
        q('.table-toolbar .btn-danger').click();
        await painted(
          () =>
            shownCount() === left &&
            !q('.table-toolbar .btn-danger') &&
            q('.toast-container').textContent.includes(`${count}건 삭제 완료`),
        );
        return performance.now() - t0;
      } finally {
        window.confirm = confirm;
      }
    },

    // The same deletions without the page: the first `count` tokens of the list, one
    // delete_inventory call at a time through the same bridge, then a painted frame.
    async floorDelete(count) {
      const list = await window.invoke('get_inventory_list', { filter: {} });
      const tokens = list.slice(0, count).map((i) => i.qr_token);
      await collect();
      const t0 = performance.now();
      for (const qrToken of tokens) await window.invoke('delete_inventory', { qrToken });
      await painted();
      return performance.now() - t0;
    },

    // The same list call, then the plain table of every row in a box as tall as the program's,
    // painted, then scrolled to its end and painted again.
    async floorReady() {
      await collect();
      const t0 = performance.now();
      const list = await window.invoke('get_inventory_list', { filter: {} });
      const box = document.createElement('div');
      box.style.cssText =
        'position:fixed;left:0;top:0;width:100%;max-height:540px;overflow:auto;' +
        'z-index:5000;background:#fff;font-size:12px;user-select:none';
      box.innerHTML =
        '<style>.floor td,.floor th{padding:10px 9px;white-space:nowrap;text-align:left}' +
        '.floor .sel{background:#edf4ff}.floor .chk{background:#fff8e1}</style>' +
        `<table class="floor"><thead><tr>${HEAD.map((h) => `<th>${h}</th>`).join('')}</tr></thead>` +
        `<tbody>${list.map(rowHtml).join('')}</tbody></table>`;
      const tbody = box.querySelector('tbody');
      let selected = null;
      tbody.addEventListener('click', (e) => {
        const row = e.target.closest('tr');
        if (e.target.closest('td') === row.cells[0]) {
          row.cells[0].firstChild.checked = row.classList.toggle('chk');
        } else {
          selected?.classList.remove('sel');
          selected = row;
          row.classList.add('sel');
        }
      });
      document.body.appendChild(box);
      floor = { list, box, tbody };
      await painted();
      const first = performance.now() - t0;
      box.scrollTop = box.scrollHeight;
      await painted();
      const total = performance.now() - t0;
      box.scrollTop = 0;
      await painted();
      await settle();
      return { first, total };
    },

    // The plain table rebuilt with the rows that a search text leaves.
    async floorType(text) {
      const t0 = performance.now();
      floor.tbody.innerHTML = floor.list.filter(matches(text.toLowerCase())).map(rowHtml).join('');
      await painted();
      const ms = performance.now() - t0;
      await settle();
      return ms;
    },

    floorClick(index, checkBox) {
      return timedClick(floor.tbody.rows[index], checkBox, checkBox ? 'chk' : 'sel');
    },

    async floorRemove() {
      floor.box.remove();
      floor = null;
      await painted();
      await collect();
    },
  };
  return true;
}
