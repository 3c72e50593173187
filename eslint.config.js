// The page's and the tests' TypeScript and Vue, held to the recommended rules.
import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import pluginVue from 'eslint-plugin-vue';

export default tseslint.config(
  { ignores: ['dist/**', 'build/**', 'build-windows/**', 'node_modules/**', 'host/**', 'packaging/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  ...pluginVue.configs['flat/recommended'],
  {
    files: ['**/*.vue'],
    languageOptions: { parserOptions: { parser: tseslint.parser } },
    rules: {
      // Names are checked by vue-tsc, which knows the browser's and the compiler's globals.
      'no-undef': 'off',
      // Layout, not correctness: the templates keep short elements and their attributes on one line, as the
      // rest of the code keeps short statements; these four rules would have every template laid out again.
      'vue/max-attributes-per-line': 'off',
      'vue/singleline-html-element-content-newline': 'off',
      'vue/multiline-html-element-content-newline': 'off',
      'vue/html-self-closing': 'off',
    },
  },
);
