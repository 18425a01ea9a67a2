import { describe, expect, it } from 'vitest';
import { insertedNumberText, isNumberInTheMaking, numberOfText } from './numberText';

describe('numbers in the making', () => {
  // The text, whether a number field keeps it, and the number it stands for.
  it.each([
    ['', true, 0],
    ['-', true, 0],
    ['.', true, 0],
    ['-.', true, 0],
    ['-0', true, 0],
    ['1.', true, 1],
    ['-1.', true, -1],
    ['1.5', true, 1.5],
    ['.5', true, 0.5],
    ['-.5', true, -0.5],
    ['007', true, 7],
    ['-2', true, -2],
    ['7-', false, null],
    ['--2', false, null],
    ['1.2.', false, null],
    ['1-2', false, null],
    ['1e5', false, null],
    ['+3', false, null],
    [' 3', false, null],
  ])('%j: kept %s, reads as %s', (text, kept, number) => {
    expect(isNumberInTheMaking(text)).toBe(kept);
    if (number !== null) expect(Object.is(numberOfText(text), number)).toBe(true);
  });

  it.each([
    ['30', '30'],
    [' 30 ', '30'],
    ['30\n', '30'],
    ['\t-1.5\r\n', '-1.5'],
    ['\u00a030', '30'],
    ['', null],
    [' \n', null],
    ['3 0', null],
    ['1,234', null],
    ['x', null],
    ['1e5', null],
    ['+1', null],
  ])('inserting %j brings %j', (data, text) => {
    expect(insertedNumberText(data)).toBe(text);
  });
});
