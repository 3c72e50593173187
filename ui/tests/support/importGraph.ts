// The page's import graph, read from its sources, and the loops in it.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import ts from 'typescript';
import { parse } from 'vue/compiler-sfc';

/** File (relative to the root) → the files of the same tree it imports, type-only imports included. */
export type ImportGraph = ReadonlyMap<string, readonly string[]>;

const skippedFolders = new Set(['node_modules', 'dist']);

export function sourceFiles(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return skippedFolders.has(name) ? [] : sourceFiles(path);
    return /\.(ts|vue)$/.test(name) ? [path] : [];
  });
}

export function scriptText(path: string): string {
  const text = readFileSync(path, 'utf8');
  if (!path.endsWith('.vue')) return text;
  const { descriptor } = parse(text, { filename: path });
  return [descriptor.script?.content ?? '', descriptor.scriptSetup?.content ?? ''].join('\n');
}

export function resolvedImport(from: string, specifier: string): string | undefined {
  if (!specifier.startsWith('.')) return undefined;
  const base = resolve(dirname(from), specifier);
  return [base, `${base}.ts`, `${base}.vue`, join(base, 'index.ts')].find((path) => existsSync(path) && statSync(path).isFile());
}

/** Every `.ts` and `.vue` file under `root` with the files under `root` it imports. */
export function readImportGraph(root: string): ImportGraph {
  const graph = new Map<string, string[]>();
  for (const path of sourceFiles(root)) {
    const imported = ts
      .preProcessFile(scriptText(path), true, true)
      .importedFiles.map((file) => resolvedImport(path, file.fileName))
      .filter((target): target is string => target !== undefined && !relative(root, target).startsWith('..'));
    graph.set(relative(root, path), [...new Set(imported.map((target) => relative(root, target)))]);
  }
  return graph;
}

/**
 * The import loops: each group of files that reach one another through their
 * imports (Tarjan's strongly connected components), its files in name order.
 */
export function importLoops(graph: ImportGraph): string[][] {
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const loops: string[][] = [];

  const visit = (file: string): void => {
    index.set(file, index.size);
    low.set(file, index.get(file)!);
    stack.push(file);
    onStack.add(file);
    for (const next of graph.get(file) ?? []) {
      if (!index.has(next)) {
        visit(next);
        low.set(file, Math.min(low.get(file)!, low.get(next)!));
      } else if (onStack.has(next)) {
        low.set(file, Math.min(low.get(file)!, index.get(next)!));
      }
    }
    if (low.get(file) !== index.get(file)) return;
    const group = new Set<string>();
    let member: string;
    do {
      member = stack.pop()!;
      onStack.delete(member);
      group.add(member);
    } while (member !== file);
    if (group.size > 1 || (graph.get(file) ?? []).includes(file)) loops.push([...group].sort());
  };
  for (const file of graph.keys()) if (!index.has(file)) visit(file);
  return loops.sort((one, other) => one[0]!.localeCompare(other[0]!));
}
