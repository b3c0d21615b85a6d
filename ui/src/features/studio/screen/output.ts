// Rules of the build and server output panel.

/** Within this many pixels of the bottom, the panel follows new lines again. */
export const FOLLOW_THRESHOLD_PX = 40;

const ERROR_LINE = /^\s*(npm ERR!|error|Error:|ERR!|failed|Failed)/;

/** Lines that report a failure are shown in the error colour. */
export function isErrorLine(line: string): boolean {
  return ERROR_LINE.test(line);
}

/** Whether a hand scroll leaves the panel following new lines: its view ends near the bottom. */
export function followsAfterScroll(scrollTop: number, clientHeight: number, scrollHeight: number): boolean {
  return scrollHeight - (scrollTop + clientHeight) <= FOLLOW_THRESHOLD_PX;
}
