// The in-memory museum the sample server serves. Plain records held in maps so
// tests can read what a write stored and change the data between requests.

/** A stored sub-value: text, a list item id, or nothing. */
export type SubValue = string | number | null;

/** One value of an attribute, as the server keeps it. Date sub-values carry
 *  their display text under the sub-code and their sortable form under
 *  "<sub-code>_sort_". List sub-values hold item ids. */
export interface AttributeValue {
  valueId: number;
  locale: string;
  subs: Record<string, SubValue>;
}

export type Attributes = Record<string, AttributeValue[]>;

export interface ListItem {
  itemId: number;
  idno: string;
  label: string;
}

export interface ValueList {
  listId: number;
  code: string;
  items: ListItem[];
}

export type OccurrenceType = 'campagne' | 'recolement';

export interface Occurrence {
  id: number;
  type: OccurrenceType;
  idno: string;
  label: string;
  attributes: Attributes;
  /** Campaigns: their check records, in relation order. */
  ficheIds: number[];
  /** Check records: the object they check (relationship "recole"). */
  objectId?: number;
  /** Last change of the occurrence (UTC milliseconds), what a `modified:` search clause tests.
   *  A write sets it; a test that changes the data directly sets it too. */
  modifiedAt: number;
}

export interface Representation {
  id: number;
  isPrimary: boolean;
  mimetype: string;
  /** Drawing parameters of the generated picture. */
  hue: number;
  pattern: number;
}

export interface MuseumObject {
  id: number;
  idno: string;
  label: string;
  attributes: Attributes;
  representations: Representation[];
}

export interface Account {
  username: string;
  password: string;
}

export interface Museum {
  accounts: Account[];
  lists: Map<number, ValueList>;
  occurrences: Map<number, Occurrence>;
  objects: Map<number, MuseumObject>;
  /** Next attribute value id handed out by a write. */
  nextValueId: number;
}
