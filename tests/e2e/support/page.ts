// What the end-to-end tests do in the program's page again and again: wait for
// a text, click a button the sticky header might cover, type into a field,
// find the form's "Source" field, connect to a server from the settings.
import { By, type WebDriver, type WebElement } from 'selenium-webdriver';
import { waitForElement } from './program';

/** Waits until an element matching `css` shows `expected` (the whole text, or a pattern). */
export async function waitForText(driver: WebDriver, css: string, expected: string | RegExp, timeoutMs = 20_000): Promise<void> {
  await driver.wait(
    async () => {
      for (const element of await driver.findElements(By.css(css))) {
        const shown = await element.getText().catch(() => '');
        if (typeof expected === 'string' ? shown === expected : expected.test(shown)) return true;
      }
      return false;
    },
    timeoutMs,
    `no ${css} showing ${expected}`,
  );
}

// The sticky header bar may cover an element scrolled to the top edge: bring it to the middle first.
export async function clickCentered(driver: WebDriver, element: WebElement): Promise<void> {
  await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', element);
  await element.click();
}

export async function clickButton(driver: WebDriver, text: string): Promise<void> {
  await clickCentered(driver, await driver.findElement(By.xpath(`//button[normalize-space()="${text}"]`)));
}

/** The check-record form's "Source" field, once the form is shown. */
export async function sourceInput(driver: WebDriver): Promise<WebElement> {
  await waitForElement(driver, '.save-bar', 30_000);
  return driver.findElement(By.xpath('//div[@class="field-row"][div[@class="field-label" and normalize-space()="Source"]]//input'));
}

export async function type(driver: WebDriver, css: string, value: string): Promise<void> {
  const input = await waitForElement(driver, css);
  await input.clear();
  await input.sendKeys(value);
}

/** Enters a server in the settings and saves, then waits for the refresh's campaign cards. */
export async function connectTo(driver: WebDriver, server: { baseUrl: string; username: string; password: string }): Promise<void> {
  await (await waitForElement(driver, 'button[title="Réglages"]')).click();
  await type(driver, '#url', server.baseUrl);
  await type(driver, '#user', server.username);
  await type(driver, '#pass', server.password);
  await driver.findElement(By.xpath('//button[normalize-space()="Enregistrer"]')).click();
  await waitForElement(driver, 'section.decennal-section .campaign-card', 60_000);
}

/**
 * The window's picture, as PNG in base64. On a software OpenGL renderer (as under
 * Xvfb) the program paints without compositing, and WebKit's driver then takes
 * its picture at the page's next paint, which a still page never makes: an empty
 * element changes its opacity every frame until the picture is back.
 */
export async function takeScreenshot(driver: WebDriver): Promise<string> {
  await driver.executeScript(`
    const nudge = document.createElement('div');
    nudge.id = 'quorvale-e2e-repaint';
    nudge.setAttribute('aria-hidden', 'true');
    nudge.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none';
    document.body.append(nudge);
    let frame = 0;
    const step = () => {
      if (!nudge.isConnected) return;
      nudge.style.opacity = frame++ % 2 ? '0.99' : '1';
      requestAnimationFrame(step);
    };
    step();`);
  try {
    return await driver.takeScreenshot();
  } finally {
    await driver.executeScript(`document.getElementById('quorvale-e2e-repaint')?.remove()`);
  }
}
