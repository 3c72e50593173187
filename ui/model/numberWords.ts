// Whole numbers written out in French, as a procès-verbal gives its figures
// "en toutes lettres" (traditional spelling: "vingt et un", "quatre-vingts", "deux cents").

const units = [
  'zéro', 'un', 'deux', 'trois', 'quatre', 'cinq', 'six', 'sept', 'huit', 'neuf',
  'dix', 'onze', 'douze', 'treize', 'quatorze', 'quinze', 'seize', 'dix-sept', 'dix-huit', 'dix-neuf',
];
const tens = ['', '', 'vingt', 'trente', 'quarante', 'cinquante', 'soixante'];

// `last`: nothing follows, so "quatre-vingts" and "deux cents" keep their s.
function belowHundred(n: number, last: boolean): string {
  if (n < 20) return units[n]!;
  const ten = Math.floor(n / 10);
  const unit = n % 10;
  if (ten <= 6) {
    if (unit === 0) return tens[ten]!;
    return unit === 1 ? `${tens[ten]} et un` : `${tens[ten]}-${units[unit]}`;
  }
  if (ten === 7) return unit === 1 ? 'soixante et onze' : `soixante-${units[10 + unit]}`;
  if (ten === 8 && unit === 0) return last ? 'quatre-vingts' : 'quatre-vingt';
  return `quatre-vingt-${units[(ten - 8) * 10 + unit]}`;
}

function belowThousand(n: number, last: boolean): string {
  const hundred = Math.floor(n / 100);
  const rest = n % 100;
  if (hundred === 0) return belowHundred(rest, last);
  const head = hundred === 1 ? 'cent' : `${units[hundred]} cent${rest === 0 && last ? 's' : ''}`;
  return rest === 0 ? head : `${head} ${belowHundred(rest, last)}`;
}

/** "21" → "vingt et un"; numbers from a billion up, and anything not a whole number ≥ 0, stay in figures. */
export function numberInWords(n: number): string {
  if (!Number.isInteger(n) || n < 0 || n >= 1e9) return String(n);
  if (n === 0) return units[0]!;
  const millions = Math.floor(n / 1e6);
  const thousands = Math.floor(n / 1000) % 1000;
  const rest = n % 1000;
  const parts: string[] = [];
  // "million" is a noun: "deux cents millions", "quatre-vingts millions".
  if (millions > 0) parts.push(millions === 1 ? 'un million' : `${belowThousand(millions, true)} millions`);
  // "mille" is invariable and hides the s before it: "deux cent mille".
  if (thousands > 0) parts.push(thousands === 1 ? 'mille' : `${belowThousand(thousands, false)} mille`);
  if (rest > 0) parts.push(belowThousand(rest, true));
  return parts.join(' ');
}
