// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ComboBox, visibleOptions } from './ComboBox';

afterEach(cleanup);

// Holds the value the way a form does, and records every change.
function Harness({
  initial = '',
  options,
  onChange = () => undefined,
}: {
  initial?: string;
  options: string[];
  onChange?: (value: string) => void;
}) {
  const [value, setValue] = useState(initial);
  return (
    <div>
      <ComboBox
        value={value}
        options={options}
        placeholder="부서 선택"
        onChange={(next) => {
          onChange(next);
          setValue(next);
        }}
      />
      <p data-testid="outside">outside</p>
    </div>
  );
}

const field = () => screen.getByPlaceholderText('부서 선택') as HTMLInputElement;
const shownItems = () => screen.queryAllByRole('option').map((li) => [li.textContent, li.getAttribute('aria-selected')]);

describe('visibleOptions', () => {
  const options = ['사무용 의자', '의자', '책상', 'IT팀'];
  it.each([
    ['', options],
    ['   ', options],
    ['의자', ['사무용 의자', '의자']],
    [' 의자 ', ['사무용 의자', '의자']],
    ['it', ['IT팀']],
    ['없는값', options],
  ])('value %j shows %j', (value, expected) => {
    expect(visibleOptions(value, options)).toEqual(expected);
  });
});

describe('ComboBox', () => {
  it('is a plain text field without options: no button, no list', () => {
    render(<Harness options={[]} />);
    fireEvent.focus(field());
    fireEvent.change(field(), { target: { value: 'abc' } });
    expect(screen.queryByRole('button')).toBeNull();
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(field().value).toBe('abc');
  });

  it('opens on focus and marks only the option equal to the untrimmed value', () => {
    render(<Harness initial="의자" options={['사무용 의자', '의자', '책상']} />);
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.focus(field());
    expect(shownItems()).toEqual([
      ['사무용 의자', 'false'],
      ['의자', 'true'],
    ]);
    cleanup();
    render(<Harness initial=" 의자 " options={['사무용 의자', '의자', '책상']} />);
    fireEvent.focus(field());
    expect(shownItems()).toEqual([
      ['사무용 의자', 'false'],
      ['의자', 'false'],
    ]);
  });

  it('typing reports the text, opens and filters without regard to case', () => {
    const onChange = vi.fn();
    render(<Harness options={['IT팀', '총무팀']} onChange={onChange} />);
    fireEvent.change(field(), { target: { value: 'it' } });
    expect(onChange).toHaveBeenLastCalledWith('it');
    expect(shownItems()).toEqual([['IT팀', 'false']]);
  });

  it('choosing an option replaces the whole value and closes the list', () => {
    const onChange = vi.fn();
    render(<Harness initial="사무" options={['사무용 의자', '책상']} onChange={onChange} />);
    fireEvent.focus(field());
    fireEvent.mouseDown(screen.getByRole('option', { name: '사무용 의자' }));
    expect(onChange).toHaveBeenLastCalledWith('사무용 의자');
    expect(field().value).toBe('사무용 의자');
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('the button toggles the list without taking the focus', () => {
    render(<Harness options={['총무팀']} />);
    act(() => field().focus());
    const button = screen.getByRole('button', { name: '목록 열기' });
    expect(button.getAttribute('tabindex')).toBe('-1');
    expect(button.getAttribute('type')).toBe('button');
    expect(button.textContent).toBe('▲');
    const press = fireEvent.mouseDown(button);
    expect(press).toBe(false); // default suppressed
    expect(document.activeElement).toBe(field());
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(button.textContent).toBe('▼');
    fireEvent.mouseDown(button);
    expect(screen.getByRole('listbox')).toBeTruthy();
  });

  it('stays open when the field loses focus; a press outside closes it', () => {
    render(<Harness options={['총무팀']} />);
    fireEvent.focus(field());
    fireEvent.blur(field());
    expect(screen.getByRole('listbox')).toBeTruthy();
    fireEvent.mouseDown(field()); // inside: stays open
    expect(screen.getByRole('listbox')).toBeTruthy();
    fireEvent.mouseDown(screen.getByTestId('outside'));
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  // The open list would cover the control that Tab goes to, and its focus.
  it('closes when the focus moves to a control outside it, not inside it; the list is no Tab stop', () => {
    render(
      <div>
        <Harness options={['총무팀']} />
        <button type="button">다음</button>
      </div>,
    );
    fireEvent.focus(field());
    const list = screen.getByRole('listbox');
    expect(list.tabIndex).toBe(-1);
    fireEvent.blur(field(), { relatedTarget: list });
    expect(screen.getByRole('listbox')).toBeTruthy();
    fireEvent.blur(field(), { relatedTarget: screen.getByRole('button', { name: '다음' }) });
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('has no key handling: Escape and Enter leave the list open', () => {
    render(<Harness options={['총무팀']} />);
    fireEvent.focus(field());
    fireEvent.keyDown(field(), { key: 'Escape' });
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(screen.getByRole('listbox')).toBeTruthy();
  });
});
