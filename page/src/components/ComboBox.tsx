// A text field with a drop-down of preset values. Any text may be typed; the options only help.
// The caller owns the value: every edit and every choice goes out through onChange.
import { useEffect, useMemo, useRef, useState, type FocusEvent } from 'react';

// The options that match the typed text (case-insensitive substring); all of them when the text
// is blank or nothing matches, so the list never empties itself.
export function visibleOptions(value: string, options: readonly string[]): readonly string[] {
  const query = value.trim().toLowerCase();
  if (query === '') return options;
  const matches = options.filter((option) => option.toLowerCase().includes(query));
  return matches.length > 0 ? matches : options;
}

export function ComboBox({
  value,
  onChange,
  options,
  placeholder,
}: {
  value: string;
  onChange: (value: string) => void;
  options: readonly string[];
  placeholder: string;
}) {
  const [open, setOpen] = useState(false);
  const containerRef = useRef<HTMLDivElement>(null);
  const shown = useMemo(() => visibleOptions(value, options), [value, options]);
  const hasOptions = options.length > 0;

  // A press outside closes the list; the listener exists only while the list is open.
  useEffect(() => {
    if (!open) return undefined;
    const onPress = (event: MouseEvent) => {
      const container = containerRef.current;
      if (container && event.target instanceof Node && container.contains(event.target)) return;
      setOpen(false);
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [open]);

  // The open list covers the fields below it, so the focus that Tab gives one of them could not
  // be seen: the list closes when the focus moves to a control outside the box. Focus that goes
  // nowhere (a press on the list's scroll bar, the window losing the focus) leaves it open.
  const onFocusLeaving = (event: FocusEvent<HTMLDivElement>) => {
    const next = event.relatedTarget;
    if (next instanceof Node && !event.currentTarget.contains(next)) setOpen(false);
  };

  return (
    <div className="select-combo" ref={containerRef} onBlur={onFocusLeaving}>
      <div className="select-combo-row">
        <input
          className="field-input select-combo-input"
          value={value}
          placeholder={placeholder}
          onFocus={() => {
            if (hasOptions) setOpen(true);
          }}
          onChange={(event) => {
            onChange(event.target.value);
            setOpen(true);
          }}
        />
        {hasOptions && (
          <button
            type="button"
            className="select-combo-btn"
            tabIndex={-1}
            aria-label="목록 열기"
            // Acting on the press, with its default suppressed, keeps the focus in the field.
            onMouseDown={(event) => {
              event.preventDefault();
              setOpen((wasOpen) => !wasOpen);
            }}
          >
            {open ? '▲' : '▼'}
          </button>
        )}
      </div>
      {open && hasOptions && (
        // Not a stop of its own for Tab (some engines make any scrolled box one): the component
        // has no key handling, and Tab goes on to the next control.
        <ul className="select-combo-list" role="listbox" tabIndex={-1}>
          {shown.map((option, index) => (
            <li
              key={`${index}:${option}`}
              className={option === value ? 'select-combo-item is-selected' : 'select-combo-item'}
              role="option"
              aria-selected={option === value}
              onMouseDown={() => {
                onChange(option);
                setOpen(false);
              }}
            >
              {option}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
