import { describe, expect, it } from 'vitest';
import { cleanText, trimTrailingSlashes } from '../../client/text';

describe('cleanText', () => {
  it.each([
    ['line breaks become spaces', 'a<br>b<BR />c<br/>d', 'a b c d'],
    ['a break tag with space after its slash is an ordinary tag', 'x<br / >y', 'xy'],
    ['tags removed, empty brackets kept', '<p class="x">Vase</p> <>', 'Vase <>'],
    ['&gt; and &lt; become angle quotes, not comparison signs', '&LT;x&gt;', '‹x›'],
    ['&nbsp; in any case', 'a&NbSp;b', 'a b'],
    ['&#39; and &#039; become an apostrophe', 'l&#39;objet l&#039;état', "l'objet l'état"],
    ['&quot;', '&QUOT;x&quot;', '"x"'],
    ['&amp; decoded last and once', '&amp;lt; &amp;amp;', '&lt; &amp;'],
    ['trimmed with the program white space, U+0085 kept', '\u00a0\u2028 x \u0085', 'x \u0085'],
    ['a tag made entity stays text', '&lt;b&gt;', '‹b›'],
  ])('%s', (_name, input, expected) => {
    expect(cleanText(input)).toBe(expected);
  });
});

describe('trimTrailingSlashes', () => {
  it.each([
    ['https://x/gestion2///', 'https://x/gestion2'],
    ['https://x/gestion2', 'https://x/gestion2'],
    [' https://x/a/b/ ', ' https://x/a/b/ '],
    ['///', ''],
  ])('%j', (text, expected) => {
    expect(trimTrailingSlashes(text)).toBe(expected);
  });
});
