// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanPresetList } from '../components/PresetEditor';
import { makeSettings } from '../test-support';
import type { PresetSet, RuntimeSettings } from '../types';
import { PresetsPage } from './PresetsPage';

afterEach(cleanup);

// Holds a working copy the way App does and records every patch.
function Harness({
  initial,
  onPatch,
  onSave = () => undefined,
  saving = false,
}: {
  initial: RuntimeSettings;
  onPatch: (patch: Partial<PresetSet>) => void;
  onSave?: () => void;
  saving?: boolean;
}) {
  const [cfg, setCfg] = useState(initial);
  return (
    <PresetsPage
      cfg={cfg}
      saving={saving}
      onSave={onSave}
      onPatchPresets={(patch) => {
        onPatch(patch);
        setCfg((c) => ({ ...c, presets: { ...c.presets, ...patch } }));
      }}
    />
  );
}

function withPresets(presets: Partial<PresetSet>) {
  const settings = makeSettings();
  settings.presets = { ...settings.presets, ...presets };
  return settings;
}

const card = (title: string) => within(screen.getByText(title).closest('.preset-card') as HTMLElement);
const rows = (title: string) =>
  Array.from((screen.getByText(title).closest('.preset-card') as HTMLElement).querySelectorAll('.preset-row')).map((row) => [
    row.textContent,
    row.classList.contains('preset-row-selected'),
  ]);
const input = (title: string) => card(title).getByRole('textbox') as HTMLInputElement;
const button = (title: string, name: string) => card(title).getByRole('button', { name }) as HTMLButtonElement;

describe('cleanPresetList', () => {
  it('trims, drops empty and repeated values, keeps first positions', () => {
    expect(cleanPresetList([' 총무팀', '', '자재팀', '총무팀 ', '  ', '자재팀'])).toEqual(['총무팀', '자재팀']);
  });
});

describe('PresetsPage', () => {
  it('shows the loading panel without a working copy', () => {
    render(<PresetsPage cfg={null} saving={false} onPatchPresets={vi.fn()} onSave={vi.fn()} />);
    expect(screen.getAllByText('설정을 불러오는 중입니다.')).toHaveLength(2);
    expect(screen.queryByRole('button', { name: '저장' })).toBeNull();
  });

  it('adds a trimmed department, selects it, and writes departments and destinations together', () => {
    const onPatch = vi.fn();
    render(<Harness initial={withPresets({ departments: ['자재팀'], outbound_targets: ['외부업체'] })} onPatch={onPatch} />);
    fireEvent.change(input('부서 프리셋'), { target: { value: '  총무팀  ' } });
    fireEvent.keyDown(input('부서 프리셋'), { key: 'Enter' });
    expect(onPatch).toHaveBeenCalledWith({ departments: ['자재팀', '총무팀'], outbound_targets: ['자재팀', '총무팀'] });
    expect(rows('부서 프리셋')).toEqual([
      ['자재팀', false],
      ['총무팀', true],
    ]);
    expect(input('부서 프리셋').value).toBe('총무팀');
  });

  it('adding a value already present only moves the selection; blank input adds nothing', () => {
    const onPatch = vi.fn();
    render(<Harness initial={withPresets({ item_names: ['노트북', '모니터'] })} onPatch={onPatch} />);
    expect(button('품목명 프리셋', '추가').disabled).toBe(true);
    fireEvent.change(input('품목명 프리셋'), { target: { value: '   ' } });
    fireEvent.keyDown(input('품목명 프리셋'), { key: 'Enter' });
    expect(onPatch).not.toHaveBeenCalled();
    fireEvent.change(input('품목명 프리셋'), { target: { value: '노트북' } });
    fireEvent.click(button('품목명 프리셋', '추가'));
    expect(onPatch).toHaveBeenLastCalledWith({ item_names: ['노트북', '모니터'] });
    expect(rows('품목명 프리셋')).toEqual([
      ['노트북', true],
      ['모니터', false],
    ]);
  });

  it('a stored list with blanks and repeats shows them; the first add cleans the whole list', () => {
    const onPatch = vi.fn();
    render(<Harness initial={withPresets({ item_types: [' 가구', '가구', ''] })} onPatch={onPatch} />);
    expect(rows('품목 분류 프리셋').map(([text]) => text)).toEqual([' 가구', '가구', '']);
    fireEvent.change(input('품목 분류 프리셋'), { target: { value: '비품' } });
    fireEvent.click(button('품목 분류 프리셋', '추가'));
    expect(onPatch).toHaveBeenLastCalledWith({ item_types: ['가구', '비품'] });
  });

  it('replacing by an earlier value removes the edited row and selects the earlier one', () => {
    const onPatch = vi.fn();
    render(<Harness initial={withPresets({ departments: ['총무팀', '자재팀', '영업팀'] })} onPatch={onPatch} />);
    expect(button('부서 프리셋', '선택값 수정').disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: '자재팀' }));
    expect(input('부서 프리셋').value).toBe('자재팀');
    fireEvent.change(input('부서 프리셋'), { target: { value: '총무팀' } });
    fireEvent.click(button('부서 프리셋', '선택값 수정'));
    expect(onPatch).toHaveBeenLastCalledWith({ departments: ['총무팀', '영업팀'], outbound_targets: ['총무팀', '영업팀'] });
    expect(rows('부서 프리셋')).toEqual([
      ['총무팀', true],
      ['영업팀', false],
    ]);
  });

  it('deleting the last value shows the empty line and disables both actions', () => {
    const onPatch = vi.fn();
    render(<Harness initial={withPresets({ item_names: [' 노트북 ', '노트북'] })} onPatch={onPatch} />);
    fireEvent.click(screen.getAllByRole('button', { name: /노트북/ })[1]);
    fireEvent.click(button('품목명 프리셋', '선택값 삭제'));
    expect(onPatch).toHaveBeenLastCalledWith({ item_names: [' 노트북 '] }); // no clean-up on delete
    fireEvent.click(screen.getByRole('button', { name: /노트북/ }));
    fireEvent.click(button('품목명 프리셋', '선택값 삭제'));
    expect(card('품목명 프리셋').getByText('등록된 값이 없습니다.')).toBeTruthy();
    expect(input('품목명 프리셋').value).toBe('');
    expect(button('품목명 프리셋', '선택값 수정').disabled).toBe(true);
    expect(button('품목명 프리셋', '선택값 삭제').disabled).toBe(true);
  });

  it('a list that becomes shorter from outside drops a selection past its end', () => {
    const settings = withPresets({ item_names: ['a', 'b', 'c'] });
    const { rerender } = render(<PresetsPage cfg={settings} saving={false} onPatchPresets={vi.fn()} onSave={vi.fn()} />);
    fireEvent.click(screen.getByRole('button', { name: 'c' }));
    const shorter = withPresets({ item_names: ['a'] });
    rerender(<PresetsPage cfg={shorter} saving={false} onPatchPresets={vi.fn()} onSave={vi.fn()} />);
    expect(input('품목명 프리셋').value).toBe('');
    expect(button('품목명 프리셋', '선택값 삭제').disabled).toBe(true);
  });

  it('the save button runs the save and is off while saving', () => {
    const onSave = vi.fn();
    const { rerender } = render(<Harness initial={makeSettings()} onPatch={vi.fn()} onSave={onSave} />);
    fireEvent.click(screen.getByRole('button', { name: '저장' }));
    expect(onSave).toHaveBeenCalledTimes(1);
    rerender(<Harness initial={makeSettings()} onPatch={vi.fn()} onSave={onSave} saving />);
    const saving = screen.getByRole('button', { name: '저장 중...' }) as HTMLButtonElement;
    expect(saving.disabled).toBe(true);
    expect(saving.parentElement!.className).toBe('panel-actions sticky-actions');
  });
});
