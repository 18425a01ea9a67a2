import { describe, expect, it } from 'vitest';
import { dubeolsikKeys } from './hangulKeys';

describe('dubeolsikKeys', () => {
  it.each([
    // What a reader's keys became in Hangul mode: an asset code typed with Shift, two tokens.
    ['ㅃㄲ-000010', 'QR-000010'],
    ['ㅇ709852ㅠ44229980', 'd709852b44229980'],
    ['0ㅇㄻ76ㅁ0ㅁ5ㅊ0ㅇㅊㄹ3', '0dfa76a0a5c0dcf3'],
    // The same asset code typed without Shift, and STK- typed with it (ㄴ and 싸 = ㅆ + ㅏ).
    ['ㅂㄱ-000010', 'qr-000010'],
    ['ㄴ싸-000010', 'sTk-000010'],
    // Syllables: initial and medial, a final, a double final, a compound medial.
    ['츄', 'cb'],
    ['책', 'cor'],
    ['닭값않삶', 'ekfrrkqtdksgtkfa'],
    ['읽붉밟핥읊앉', 'dlfrqnfrqkfqgkfxdmfvdksw'],
    ['뭐쇄왜위의와외', 'anjthodhodnldmldhkdhl'],
    // Shifted keys, alone and in syllables.
    ['ㅃㅉㄸㄲㅆㅒㅖ', 'QWERTOP'],
    ['빠떡짜꼈쌰걔례', 'QkEjrWkRuTTirOfP'],
    // Every compatibility consonant and vowel, clusters included.
    ['ㄱㄲㄳㄴㄵㄶㄷㄸㄹㄺㄻㄼㄽㄾㄿㅀㅁㅂㅃㅄㅅㅆㅇㅈㅉㅊㅋㅌㅍㅎ', 'rRrtsswsgeEffrfafqftfxfvfgaqQqttTdwWczxvg'],
    ['ㅏㅐㅑㅒㅓㅔㅕㅖㅗㅘㅙㅚㅛㅜㅝㅞㅟㅠㅡㅢㅣ', 'koiOjpuPhhkhohlynnjnpnlbmmll'],
    // Conjoining jamo: a syllable taken apart, a final cluster, the fillers (no key typed them).
    ['각'.normalize('NFD'), 'rkr'],
    ['닭'.normalize('NFD'), 'ekfr'],
    ['\u115f\u1161\u1100\u1160', 'kr'],
    ['\u3164a', 'a'],
    // The public link typed in Hangul mode; ASCII, digits and signs stay as they stand.
    ['책ㅍㅁ샤ㅣㄷ://ㅑㅜㅍ두새교/ㅇ7', 'corvatile://inventory/d7'],
    ['QR-ㅂ 1', 'QR-q 1'],
  ])('reads %j as the keys %j', (text, keys) => {
    expect(dubeolsikKeys(text)).toBe(keys);
  });

  it.each([
    ['', 'nothing'],
    ['QR-000010', 'no Hangul'],
    ['d709852b44229980', 'no Hangul'],
    ['가ㆍ', 'an old vowel (U+318D) that no key types'],
    ['\u1113', 'an old conjoining initial'],
    ['\u11c3', 'an old conjoining final'],
    ['\ua960', 'a letter of the extension block'],
  ])('gives none for %j (%s)', (text) => {
    expect(dubeolsikKeys(text)).toBeNull();
  });
});
