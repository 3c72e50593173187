// The page's modules import in one direction: a loop would let a module run
// before one it needs has been set up, and ties layers that should stand alone.
// @vitest-environment node
import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { importLoops, readImportGraph } from './support/importGraph';

describe('importLoops', () => {
  it.each([
    ['a chain', { a: ['b'], b: ['c'], c: [] }, []],
    ['a diamond', { a: ['b', 'c'], b: ['d'], c: ['d'], d: [] }, []],
    ['a file importing itself', { a: ['a'] }, [['a']]],
    ['two files importing each other', { a: ['b'], b: ['a'] }, [['a', 'b']]],
    ['a loop through three files, off a chain', { x: ['a'], a: ['b'], b: ['c'], c: ['a'], d: ['x'] }, [['a', 'b', 'c']]],
    ['two separate loops', { d: ['c'], c: ['d'], a: ['b'], b: ['a'] }, [['a', 'b'], ['c', 'd']]],
  ])('%s', (_name, edges, loops) => {
    expect(importLoops(new Map(Object.entries(edges)))).toEqual(loops);
  });
});

describe('the page', () => {
  const graph = readImportGraph(dirname(dirname(fileURLToPath(import.meta.url))));

  it('reads the imports of its modules and views', () => {
    expect(graph.get('model/cacheFile.ts')).toContain('model/cache.ts');
    expect(graph.get('views/App.vue')?.length).toBeGreaterThan(0);
  });

  it('has no import loop', () => {
    expect(importLoops(graph)).toEqual([]);
  });
});
