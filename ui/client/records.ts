// Records the web-service client is handed and hands to the cache, the latter
// with the property names under which the cache file stores them.
import type { JsonValue } from '../host/store';

/** Which Providence instance, under which account: what every call is handed. */
export interface ConnectionSettings {
  baseUrl: string;
  username: string;
  password: string;
  /** Requests made with these settings carry this key: the host stops them together (`stopRequests`). */
  cancelKey?: string;
}

/** One item of a server value list. */
export interface ListOption {
  id: number;
  idno: string;
  label: string;
}

/** One image of an object. */
export interface MediaItem {
  thumbUrl?: string;
  fullUrl?: string;
  thumbDataUrl?: string;
  isPrimary: boolean;
}

/** The object a check record is about. */
export interface ObjectSummary {
  id: number;
  idno?: string;
  label: string;
  /** Attribute code (without its "ca_objects." prefix) to its values in display form. */
  attributes: Record<string, JsonValue[]>;
  thumbUrl?: string;
  thumbDataUrl?: string;
  media: MediaItem[];
}
