import { describe, expect, it } from 'vitest';
import { insertedNumberText, isNumberInTheMaking, numberOfText, pastedNumberText } from './numberText';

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

  // A paste brings the one number inside its text, as it would be typed: digit-group separators
  // dropped, the text around it (a unit, a caption) left out. Null for no number, or for more
  // than one (a comma not followed by exactly three digits parts two numbers).
  it.each([
    // What comes in as it is.
    ['30', '30'],
    [' 30 ', '30'],
    ['\t-1.5\r\n', '-1.5'],
    ['-', '-'],
    ['007', '007'],
    // Digit groups.
    ['1,234', '1234'],
    ['1 000', '1000'],
    ['1\u00a0000', '1000'],
    ['1\u202f000', '1000'],
    ['12,345,678', '12345678'],
    ['-1,234', '-1234'],
    ['1,234.5', '1234.5'],
    ['1,234.', '1234.'],
    // A unit after it, a caption or a currency sign before it.
    ['30개', '30'],
    ['30 개', '30'],
    ['1,234개\n', '1234'],
    ['1,000원', '1000'],
    ['수량 30', '30'],
    ['수량: -3 EA', '-3'],
    ['₩1,234', '1234'],
    ['+3', '3'],
    // A hyphen inside a word is no minus sign.
    ['QR-7', '7'],
    // No number.
    ['개', null],
    ['', null],
    ['x', null],
    // More than one number, or digits that are not grouped by threes.
    ['1,2,3', null],
    ['1,5', null],
    ['12,34', null],
    ['1,2345', null],
    ['1234,567', null],
    ['1,234 567', null],
    ['3 0', null],
    ['30\t40', null],
    ['30개 2박스', null],
    ['1.2.3', null],
    ['1e5', null],
    ['2024-01-05', null],
  ])('pasting %j brings %j', (data, text) => {
    expect(pastedNumberText(data)).toBe(text);
  });
});
