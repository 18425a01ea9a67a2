// What the number fields take as text, and the number a text stands for. A field holds a number
// in the making: what a person has typed so far on the way to a number, such as "-", "1." or an
// empty field, as well as the number itself. Exponents and plus signs are not taken.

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
