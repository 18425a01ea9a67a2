// The keys that typed a text on the standard Korean 2-set (dubeolsik) keyboard. An input method
// left in Hangul mode turns what a keyboard-wedge reader types into jamo and joins them into
// clusters and syllables ("QR-000010" arrives as "ㅃㄲ-000010"); the keys give the label's text
// back. Every jamo has one key, a double consonant or ㅒ ㅖ the shifted key (upper case), a
// cluster (ㄻ, ㅘ) its keys in order, a syllable the keys of its initial, medial and final.

// Keys of the jamo, in the order of the syllable blocks' index (initial, medial, final with none
// first), which is also the order of the conjoining jamo.
const keyList = (keys: string) => keys.split(' ');
// ㄱ ㄲ ㄴ ㄷ ㄸ ㄹ ㅁ ㅂ ㅃ ㅅ ㅆ ㅇ ㅈ ㅉ ㅊ ㅋ ㅌ ㅍ ㅎ
const INITIAL_KEYS = keyList('r R s e E f a q Q t T d w W c z x v g');
// ㅏ ㅐ ㅑ ㅒ ㅓ ㅔ ㅕ ㅖ ㅗ ㅘ ㅙ ㅚ ㅛ ㅜ ㅝ ㅞ ㅟ ㅠ ㅡ ㅢ ㅣ
const MEDIAL_KEYS = keyList('k o i O j p u P h hk ho hl y n nj np nl b m ml l');
// (none) ㄱ ㄲ ㄳ ㄴ ㄵ ㄶ ㄷ ㄹ ㄺ ㄻ ㄼ ㄽ ㄾ ㄿ ㅀ ㅁ ㅂ ㅄ ㅅ ㅆ ㅇ ㅈ ㅊ ㅋ ㅌ ㅍ ㅎ
const FINAL_KEYS = ['', ...keyList('r R rt s sw sg e f fr fa fq ft fx fv fg a q qt t T d w c z x v g')];
// The compatibility consonants ㄱ to ㅎ (U+3131..U+314E), clusters among them; the vowels that
// follow them (U+314F..U+3163) are the medials in order.
const CONSONANT_KEYS = keyList('r R rt s sw sg e E f fr fa fq ft fx fv fg a q Q qt t T d w W c z x v g');

const SYLLABLE_FIRST = 0xac00;
const SYLLABLE_LAST = 0xd7a3;
const FINALS_PER_MEDIAL = FINAL_KEYS.length;
const SYLLABLES_PER_INITIAL = MEDIAL_KEYS.length * FINALS_PER_MEDIAL;
const COMPAT_FIRST = 0x3131;
const COMPAT_VOWEL_FIRST = COMPAT_FIRST + CONSONANT_KEYS.length;
const COMPAT_FILLER = 0x3164;
const COMPAT_LAST = 0x318e; // U+3165 on are old letters, which the layout has no key for
// The conjoining jamo: the modern ones at the start of U+1100..U+11FF, old letters in the rest of
// it and in the two extension blocks.
const CONJOINING_BLOCKS = [
  [0x1100, 0x11ff],
  [0xa960, 0xa97f],
  [0xd7b0, 0xd7ff],
];
const CONJOINING_INITIAL = 0x1100;
const CONJOINING_MEDIAL = 0x1161;
const CONJOINING_FINAL = 0x11a8;
const CONJOINING_FILLERS = [0x115f, 0x1160];

// A modern jamo's index in a run of `count` code points from `first`, or -1.
function indexIn(code: number, first: number, count: number): number {
  return code >= first && code < first + count ? code - first : -1;
}

// The keys of one Hangul character: '' for a filler (it types nothing), none for a letter that
// the layout has no key for, undefined for a character that is not Hangul.
function keysOf(code: number): string | null | undefined {
  if (code >= SYLLABLE_FIRST && code <= SYLLABLE_LAST) {
    const index = code - SYLLABLE_FIRST;
    return (
      INITIAL_KEYS[Math.floor(index / SYLLABLES_PER_INITIAL)] +
      MEDIAL_KEYS[Math.floor((index % SYLLABLES_PER_INITIAL) / FINALS_PER_MEDIAL)] +
      FINAL_KEYS[index % FINALS_PER_MEDIAL]
    );
  }
  if (code >= COMPAT_FIRST && code <= COMPAT_LAST) {
    if (code < COMPAT_VOWEL_FIRST) return CONSONANT_KEYS[code - COMPAT_FIRST];
    if (code < COMPAT_FILLER) return MEDIAL_KEYS[code - COMPAT_VOWEL_FIRST];
    return code === COMPAT_FILLER ? '' : null;
  }
  if (!CONJOINING_BLOCKS.some(([first, last]) => code >= first && code <= last)) return undefined;
  if (CONJOINING_FILLERS.includes(code)) return '';
  let i = indexIn(code, CONJOINING_INITIAL, INITIAL_KEYS.length);
  if (i >= 0) return INITIAL_KEYS[i];
  i = indexIn(code, CONJOINING_MEDIAL, MEDIAL_KEYS.length);
  if (i >= 0) return MEDIAL_KEYS[i];
  i = indexIn(code, CONJOINING_FINAL, FINAL_KEYS.length - 1);
  return i >= 0 ? FINAL_KEYS[i + 1] : null;
}

// The keys that typed `text` in Hangul mode, every character that is not Hangul kept as it
// stands; none when the text holds no Hangul (it was not typed in Hangul mode) or a letter that
// no key of the layout types.
export function dubeolsikKeys(text: string): string | null {
  let keys = '';
  let hangul = false;
  for (const char of text) {
    const typed = keysOf(char.codePointAt(0) ?? 0);
    if (typed === null) return null;
    if (typed === undefined) {
      keys += char;
    } else {
      hangul = true;
      keys += typed;
    }
  }
  return hangul ? keys : null;
}
