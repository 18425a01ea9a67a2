// One editable list of preset values: pick a row to copy it into the field, then add, replace or
// delete through that one field. The list itself belongs to the caller.
import { useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { useTypedTextAction } from '../composition';

// Trimmed values, each once, in their first position; empty values dropped.
export function cleanPresetList(values: readonly string[]): string[] {
  const kept: string[] = [];
  for (const raw of values) {
    const value = raw.trim();
    if (value !== '' && !kept.includes(value)) kept.push(value);
  }
  return kept;
}

export function PresetEditor({
  title,
  subtitle,
  placeholder,
  values,
  onChange,
}: {
  title: string;
  subtitle: string;
  placeholder: string;
  values: readonly string[];
  onChange: (values: string[]) => void;
}) {
  const [selected, setSelected] = useState<number | null>(null);
  const [input, setInput] = useState('');

  // A selection past the end of a list that got shorter is dropped, with the field's text.
  const [shownLength, setShownLength] = useState(values.length);
  if (shownLength !== values.length) {
    setShownLength(values.length);
    if (selected !== null && selected >= values.length) {
      setSelected(null);
      setInput('');
    }
  }

  const text = input.trim();

  // An added or replaced value is selected and scrolled into the list's view, wherever in the
  // list it stands (a new one at its end); a row picked by a click is not scrolled.
  const list = useRef<HTMLDivElement>(null);
  const [reveal, setReveal] = useState(0);
  useLayoutEffect(() => {
    const box = list.current;
    const row = selected === null ? undefined : box?.children[selected];
    if (reveal > 0 && box && row) scrollIntoBox(box, row);
  }, [reveal]);

  const report = (next: string[]) => {
    onChange(next);
    const position = next.indexOf(text);
    setSelected(position >= 0 ? position : null);
    setInput(text);
    setReveal((n) => n + 1);
  };

  const add = useTypedTextAction(() => {
    if (text === '') return;
    report(cleanPresetList([...values, text]));
  });

  const replace = useTypedTextAction(() => {
    if (selected === null || text === '') return;
    report(cleanPresetList(values.map((value, index) => (index === selected ? text : value))));
  });

  const remove = () => {
    if (selected === null) return;
    onChange(values.filter((_, index) => index !== selected));
    setSelected(null);
    setInput('');
  };

  return (
    <div className="preset-card">
      <div className="preset-title">
        <strong>{title}</strong>
        <span>{subtitle}</span>
      </div>
      <PresetList
        listRef={list}
        values={values}
        selected={selected}
        onPick={(index, value) => {
          setSelected(index);
          setInput(value);
        }}
      />
      <div className="preset-add">
        <input
          className="field-input"
          placeholder={placeholder}
          value={input}
          onChange={(event) => setInput(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter') add.run();
          }}
        />
        <button type="button" className="btn btn-primary" disabled={text === '' && !add.syllableDue()} {...add.buttonProps}>
          추가
        </button>
      </div>
      <div className="preset-actions">
        <button
          type="button"
          className="btn btn-secondary"
          disabled={selected === null || (text === '' && !replace.syllableDue())}
          {...replace.buttonProps}
        >
          선택값 수정
        </button>
        <button type="button" className="btn btn-ghost" disabled={selected === null} onClick={remove}>
          선택값 삭제
        </button>
      </div>
    </div>
  );
}

// Scrolls `box` by the least that shows `row` whole; nothing around the box moves.
function scrollIntoBox(box: Element, row: Element) {
  const b = box.getBoundingClientRect();
  const r = row.getBoundingClientRect();
  if (r.top < b.top) box.scrollTop -= b.top - r.top;
  else if (r.bottom > b.bottom) box.scrollTop += r.bottom - b.bottom;
}

function PresetList({
  listRef,
  values,
  selected,
  onPick,
}: {
  listRef: RefObject<HTMLDivElement | null>;
  values: readonly string[];
  selected: number | null;
  onPick: (index: number, value: string) => void;
}) {
  return (
    <div className="preset-list" ref={listRef}>
      {values.length === 0 ? (
        <div className="preset-empty">등록된 값이 없습니다.</div>
      ) : (
        values.map((value, index) => (
          <button
            key={index}
            type="button"
            className={index === selected ? 'preset-row preset-row-selected' : 'preset-row'}
            onClick={() => onPick(index, value)}
          >
            <span className="preset-text">{value}</span>
          </button>
        ))
      )}
    </div>
  );
}
