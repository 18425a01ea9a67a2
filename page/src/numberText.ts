// What the number fields take as text, and the number a text stands for. A field holds a number
// in the making: what a person has typed so far on the way to a number, such as "-", "1." or an
// empty field, as well as the number itself. Exponents and plus signs are not taken. A paste
// brings the number inside its text, as it would have been typed.

// Digits, at most one leading minus sign and at most one decimal point.
const NUMBER_IN_THE_MAKING = /^-?\d*\.?\d*$/;
// The characters of such a text, in any order.
const NUMBER_CHARACTERS = /^[0-9.-]+$/;

export function isNumberInTheMaking(text: string): boolean {
  return NUMBER_IN_THE_MAKING.test(text);
}

// The number of a text in the making: the number typed so far, where a text with no digit yet
// ("", "-", ".") reads as 0, as the script's conversion of an empty field does, and a trailing
// decimal point counts for nothing. Minus zero reads as 0.
export function numberOfText(text: string): number {
  return Number(text.replace(/^-?\.?$|\.$/, '')) || 0;
}

// The text that an insertion (typed or pasted) brings into a number field: the inserted text
// without the blanks and line breaks around it, which a copied spreadsheet cell carries; null
// when nothing is left, or when something other than the number's characters is.
export function insertedNumberText(data: string): string | null {
  const text = data.trim();
  return NUMBER_CHARACTERS.test(text) ? text : null;
}

// A number inside other text: a minus sign (unless it stands right after a letter or digit, as a
// hyphen does in "QR-7"), digits, in groups of three parted by one kind of separator (a comma, a
// space, a no-break space or a narrow no-break space, as "1,234" and "1 000" are written) or
// ungrouped, and a decimal part. A separator not followed by exactly three digits parts two
// numbers: "1,5" and "1,2,3" are no grouped numbers.
const NUMBER_IN_TEXT = /((?<![\p{L}\p{N}])-)?(\d{1,3}([, \u00a0\u202f])\d{3}(?:\3\d{3})*(?!\d)|\d+|(?=\.\d))(\.\d*)?/gu;

// The text that a paste brings into a number field: what an insertion brings where that is a
// number in the making; else the one number inside the pasted text, without its digit-group
// separators and without the text around it (a unit as in "30개", a caption as in "수량 30").
// Null when the text holds no number, or more than one, which would be a guess.
export function pastedNumberText(data: string): string | null {
  const inserted = insertedNumberText(data);
  if (inserted !== null && isNumberInTheMaking(inserted)) return inserted;
  const numbers = [...data.matchAll(NUMBER_IN_TEXT)];
  if (numbers.length !== 1) return null;
  const [, sign = '', digits, , decimals = ''] = numbers[0];
  return sign + digits.replace(/\D/g, '') + decimals;
}
