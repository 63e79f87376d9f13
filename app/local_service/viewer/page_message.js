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

// The answer's bytes read into one buffer as they arrive, `onProgress(received, total)` after each
// part. With the size announced (the service sends a Content-Length) no part is copied twice.
export async function fetchBytes(address, what, onProgress) {
  const answer = await fetchChecked(address, what);
  const expectedBytes = Number(answer.headers.get('Content-Length'));
  // A compressed answer announces its compressed length: read whole.
  if (!answer.body || !(expectedBytes > 0) || answer.headers.has('Content-Encoding')) return answer.arrayBuffer();
  const bytes = new Uint8Array(expectedBytes);
  const reader = answer.body.getReader();
  let received = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    if (received + value.length > bytes.length) {
      throw new Error(`${what} is longer than the ${expectedBytes} bytes its answer announced.`);
    }
    bytes.set(value, received);
    received += value.length;
    onProgress(received, expectedBytes);
  }
  if (received !== expectedBytes) throw new Error(`${what} has ${received} bytes, not the ${expectedBytes} its answer announced.`);
  return bytes.buffer;
}
