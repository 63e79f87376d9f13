// What both viewer pages show when they cannot show the picture, and the state the browser tests
// wait for: data-state on <body> becomes "ready" or "error".

export function showError(text) {
  const message = document.getElementById('message');
  message.textContent = text;
  message.hidden = false;
  document.body.dataset.state = 'error';
}

export function markReady() {
  document.body.dataset.state = 'ready';
}

// The answer's bytes, or an Error whose message is the service's own sentence when it sent one.
export async function fetchChecked(address, what) {
  let answer;
  try {
    answer = await fetch(address, { cache: 'no-store' });
  } catch (error) {
    throw new Error(`${what} could not be fetched (${error.message}).`);
  }
  if (!answer.ok) {
    let reason = `${what} could not be read (HTTP ${answer.status}).`;
    try {
      const body = await answer.json();
      if (typeof body.error === 'string') reason = body.error;
    } catch (_) {
      // not a JSON answer: the status says enough
    }
    throw new Error(reason);
  }
  return answer;
}
