// Entry of the page's script: the stylesheet, then the start-up.
import './theme/theme.css';
import { start } from './startup';

void start();
