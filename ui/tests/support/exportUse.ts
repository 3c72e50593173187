// Which names each module exports and which of them other modules import: an
// export no other file imports is dead code, or should not be exported.
import { readFileSync } from 'node:fs';
import { relative } from 'node:path';
import ts from 'typescript';
import { resolvedImport, scriptText, sourceFiles } from './importGraph';

/**
 * What a file exports (its values: functions, classes, constants; the types
 * that name the shapes of its values are its vocabulary and not counted), and
 * what it imports from each file of the tree ("*": everything).
 */
export interface ModuleUse {
  exports: string[];
  imports: Map<string, Set<string>>;
}

const hasExportModifier = (node: ts.Node): boolean =>
  ts.canHaveModifiers(node) && (ts.getModifiers(node) ?? []).some((modifier) => modifier.kind === ts.SyntaxKind.ExportKeyword);
const isDefault = (node: ts.Node): boolean =>
  ts.canHaveModifiers(node) && (ts.getModifiers(node) ?? []).some((modifier) => modifier.kind === ts.SyntaxKind.DefaultKeyword);

/** Reads one module's text: `path` names it for resolving its imports. */
export function moduleUse(path: string, text: string): ModuleUse {
  const source = ts.createSourceFile(path, text, ts.ScriptTarget.Latest, true, ts.ScriptKind.TS);
  const exports: string[] = [];
  const imports = new Map<string, Set<string>>();
  const use = (specifier: ts.Expression | undefined, names: readonly string[]): void => {
    if (!specifier || !ts.isStringLiteralLike(specifier)) return;
    const target = resolvedImport(path, specifier.text);
    if (target === undefined) return;
    const taken = imports.get(target) ?? new Set<string>();
    for (const name of names) taken.add(name);
    imports.set(target, taken);
  };
  const visit = (node: ts.Node): void => {
    if (ts.isImportDeclaration(node)) {
      const clause = node.importClause;
      const names: string[] = [];
      if (clause?.name) names.push('default');
      const bindings = clause?.namedBindings;
      if (bindings && ts.isNamespaceImport(bindings)) names.push('*');
      if (bindings && ts.isNamedImports(bindings)) for (const element of bindings.elements) names.push((element.propertyName ?? element.name).text);
      use(node.moduleSpecifier, names);
    } else if (ts.isExportDeclaration(node)) {
      const clause = node.exportClause;
      if (node.moduleSpecifier) {
        use(node.moduleSpecifier, clause && ts.isNamedExports(clause) ? clause.elements.map((e) => (e.propertyName ?? e.name).text) : ['*']);
      }
      if (clause && ts.isNamedExports(clause)) for (const element of clause.elements) exports.push(element.name.text);
    } else if (ts.isExportAssignment(node)) {
      exports.push('default');
    } else if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword) {
      use(node.arguments[0], ['*']);
    } else if (hasExportModifier(node)) {
      if (isDefault(node)) exports.push('default');
      else if (ts.isVariableStatement(node)) {
        for (const declaration of node.declarationList.declarations) if (ts.isIdentifier(declaration.name)) exports.push(declaration.name.text);
      } else if (ts.isFunctionDeclaration(node) || ts.isClassDeclaration(node) || ts.isEnumDeclaration(node)) {
        if (node.name) exports.push(node.name.text);
      }
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  // A component is its file's default export, whether or not its script says so.
  if (path.endsWith('.vue')) exports.push('default');
  return { exports, imports };
}

/**
 * The exports of the files under `root` (relative names, "file: name") that no
 * other file of `readers` imports. Files matching `skipped` export to tools, not to code.
 */
export function unusedExports(root: string, readers: readonly string[], skipped: RegExp): string[] {
  const uses = new Map<string, ModuleUse>();
  for (const folder of readers) for (const path of sourceFiles(folder)) uses.set(path, moduleUse(path, scriptText(path)));
  const imported = new Map<string, Set<string>>();
  for (const [path, use] of uses) {
    for (const [target, names] of use.imports) {
      if (target === path) continue;
      const taken = imported.get(target) ?? new Set<string>();
      for (const name of names) taken.add(name);
      imported.set(target, taken);
    }
  }
  const unused: string[] = [];
  for (const path of sourceFiles(root)) {
    const name = relative(root, path);
    if (skipped.test(name)) continue;
    const taken = imported.get(path) ?? new Set<string>();
    if (taken.has('*')) continue;
    const own = uses.get(path) ?? moduleUse(path, readFileSync(path, 'utf8'));
    for (const exported of new Set(own.exports)) if (!taken.has(exported)) unused.push(`${name}: ${exported}`);
  }
  return unused.sort();
}
