// The report page: reads the JSON data of the job from the page and draws the pattern, the
// agreement of the cycles, the correlations and the tables on canvases. No request leaves the
// page; every text of the data is set as text, never as markup.
(function () {
  'use strict';

  const data = JSON.parse(document.getElementById('report-data').textContent);
  const root = document.getElementById('report');

  const COLOURS = {
    obs: '#d62728',
    calc: '#111111',
    bkg: '#8a8f96',
    diff: '#1f4fd6',
    zero: '#9aa3ad',
    frame: '#3b4148',
    grid: '#eceef1',
    excluded: 'rgba(120, 128, 138, 0.13)',
    text: '#1b1f24',
    muted: '#5c6670',
  };
  const PHASE_COLOURS = ['#2a9d3a', '#8e44ad', '#e67e22', '#16a2b8', '#8c564b', '#d63384',
    '#7a8c00', '#555555'];
  const FONT = '12px "Segoe UI", "Helvetica Neue", Arial, "Liberation Sans", sans-serif';
  const MINUS = '\u2212';
  // Numbers a reflection tick: position, h, k, l, propagation vector (0: none), d, Icalc.
  const TICK = 7;

  // ---------------------------------------------------------------------------------------
  // Small helpers.

  function el(tag, props, children) {
    const e = document.createElement(tag);
    if (props) {
      for (const [k, v] of Object.entries(props)) {
        if (k === 'text') e.textContent = v;
        else if (k === 'class') e.className = v;
        else e.setAttribute(k, v);
      }
    }
    if (children) for (const c of children) if (c) e.append(c);
    return e;
  }

  // Ticks over [lo, hi]: the smallest spacing of 1, 2 or 5 times a power of ten that gives at
  // most `most` intervals, and the decimals that spacing needs.
  function ticks(lo, hi, most) {
    if (!(hi > lo) || !isFinite(lo) || !isFinite(hi)) return { values: [], decimals: 0, step: 1 };
    const raw = (hi - lo) / Math.max(1, most);
    const decade = Math.pow(10, Math.floor(Math.log10(raw)));
    const m = raw / decade;
    const step = (m <= 1 + 1e-9 ? 1 : m <= 2 + 1e-9 ? 2 : m <= 5 + 1e-9 ? 5 : 10) * decade;
    const first = Math.ceil(lo / step - 1e-9), last = Math.floor(hi / step + 1e-9);
    const values = [];
    for (let i = first; i <= last; ++i) values.push(i * step);
    const decimals = Math.max(0, -Math.floor(Math.log10(step) + 1e-9));
    return { values, decimals, step };
  }

  function fixed(v, decimals) {
    const t = v.toFixed(decimals);
    return /^-0(\.0*)?$/.test(t) ? t.slice(1) : t.replace(/-/g, MINUS);
  }

  // A number with `digits` significant digits, in exponent form when very large or small.
  function sig(v, digits) {
    if (v === null || v === undefined || !isFinite(v)) return '\u2013';
    if (v === 0) return '0';
    const a = Math.abs(v);
    const t = a >= 1e-3 && a < 1e6 ? String(Number(v.toPrecision(digits))) : v.toExponential(digits - 1);
    return t.replace(/-/g, MINUS);
  }

  // The decimals that show a standard deviation with two significant digits.
  function sigmaDecimals(s) {
    if (!(s > 0) || !isFinite(s)) return null;
    return Math.max(0, Math.min(10, 1 - Math.floor(Math.log10(s))));
  }

  function lowerBound(a, v) {
    let lo = 0, hi = a.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (a[mid] < v) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // A canvas sized to its box in CSS pixels, drawn at the resolution of the screen.
  function makeCanvas(box, height, extraClass) {
    const canvas = el('canvas', extraClass ? { class: extraClass } : null);
    box.append(canvas);
    const ctx = canvas.getContext('2d');
    const size = { w: 0, h: height };
    size.resize = function () {
      const w = Math.max(200, box.clientWidth);
      const dpr = window.devicePixelRatio || 1;
      size.w = w;
      canvas.style.width = w + 'px';
      canvas.style.height = size.h + 'px';
      canvas.width = Math.round(w * dpr);
      canvas.height = Math.round(size.h * dpr);
      ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    };
    size.resize();
    return { canvas, ctx, size };
  }

  function tipAt(tip, box, x, y, text) {
    tip.textContent = text;
    tip.style.display = 'block';
    const bw = box.clientWidth;
    const tw = tip.offsetWidth, th = tip.offsetHeight;
    let left = x + 14, top = y + 14;
    if (left + tw > bw) left = Math.max(0, x - tw - 14);
    if (top + th > box.clientHeight) top = Math.max(0, y - th - 10);
    tip.style.left = left + 'px';
    tip.style.top = top + 'px';
  }

  function card(title, id) {
    const c = el('section', { class: 'card', id: id });
    c.append(el('h2', { text: title }));
    return c;
  }

  // ---------------------------------------------------------------------------------------
  // The heading: title, code and date, end state, agreement factors.

  function heading() {
    const h = el('header');
    h.append(el('h1', { text: data.title || data.code }));
    const meta = [data.code ? 'Job ' + data.code : '', data.date].filter(Boolean).join(' \u00b7 ');
    h.append(el('div', { class: 'meta', text: meta }));
    const summary = el('div', { class: 'summary' });
    const stateNames = {
      'converged': 'Converged',
      'not-converged': 'Not converged',
      'calculation': 'Pattern calculation',
      'in-progress': 'Refinement in progress',
    };
    const state = el('div', { class: 'state ' + data.end, id: 'end-state' });
    state.append(el('span', { text: stateNames[data.end] || data.end }));
    if (data.endText) state.append(el('small', { text: data.endText }));
    summary.append(state);
    const figure = (name, value) => {
      summary.append(el('div', { class: 'figure' }, [el('span', { class: 'name', text: name }),
        el('span', { class: 'value', text: value })]));
    };
    if (data.factors) {
      figure('Rp', sig(data.factors.Rp, 4) + ' %');
      figure('Rwp', sig(data.factors.Rwp, 4) + ' %');
      figure('Rexp', sig(data.factors.Rexp, 4) + ' %');
      figure('\u03c7\u00b2', sig(data.factors.Chi2, 4));
    }
    data.phases.forEach((p, i) => {
      if (p.RBragg !== null) {
        const label = (data.phases.length > 1 ? 'Phase ' + (i + 1) + ' ' : '') + 'Bragg R';
        figure(label, sig(p.RBragg, 4) + ' %');
      }
      if (p.RF !== null) {
        const label = (data.phases.length > 1 ? 'Phase ' + (i + 1) + ' ' : '') + 'RF';
        figure(label, sig(p.RF, 4) + ' %');
      }
    });
    h.append(summary);
    return h;
  }

  // ---------------------------------------------------------------------------------------
  // The pattern: observed points, calculated curve and background in the upper panel, one row of
  // reflection ticks per phase, the difference on its own zero line in the lower panel.

  function PatternPlot(section) {
    const X = data.x, YO = data.yobs, YC = data.ycalc, YB = data.bkg;
    const n = X.length;
    const hasBkg = YB.length === n;
    const excluded = new Uint8Array(n);
    for (let i = 0; i < n; ++i)
      for (const [lo, hi] of data.excluded) if (lo <= X[i] && X[i] <= hi) excluded[i] = 1;
    let xmin = Infinity, xmax = -Infinity;
    for (let i = 0; i < n; ++i) {
      if (excluded[i]) continue;
      xmin = Math.min(xmin, X[i]);
      xmax = Math.max(xmax, X[i]);
    }
    if (!(xmax > xmin)) {
      xmin = n ? X[0] - 1 : 0;
      xmax = n ? X[n - 1] + 1 : 1;
    }
    const full = { lo: xmin, hi: xmax };
    const view = { lo: xmin, hi: xmax };
    const minSpan = n > 1 ? Math.max(5 * (X[n - 1] - X[0]) / (n - 1), (xmax - xmin) * 1e-5) : 1;
    const phases = data.phases.map((p, i) => {
      const count = Math.floor(p.ticks.length / TICK);
      const pos = new Float64Array(count);
      for (let t = 0; t < count; ++t) pos[t] = p.ticks[TICK * t];
      return { name: p.name, colour: PHASE_COLOURS[i % PHASE_COLOURS.length], pos, raw: p.ticks };
    });
    const xname = data.abscissa + (data.unit ? ' (' + data.unit + ')' : '');

    // Toolbar: legend, visible range, reset.
    const legend = el('div', { class: 'legend' });
    const sample = (cls, colour, label) => {
      const s = el('span', { class: 'sample ' + cls });
      s.style.borderColor = colour;
      legend.append(el('span', null, [s, document.createTextNode(label)]));
    };
    sample('dot', COLOURS.obs, 'Yobs');
    sample('', COLOURS.calc, 'Ycalc');
    if (hasBkg) sample('dash', COLOURS.bkg, 'Background');
    sample('', COLOURS.diff, 'Yobs ' + MINUS + ' Ycalc');
    phases.forEach((p, i) =>
      sample('tick', p.colour, 'Bragg positions' + (phases.length > 1 || p.name ? ': ' : '') +
        (p.name || 'phase ' + (i + 1))));
    const range = el('span', { class: 'range', id: 'pattern-range' });
    const reset = el('button', { type: 'button', text: 'Whole pattern' });
    const toolbar = el('div', { class: 'toolbar' }, [legend, range, reset]);
    section.append(toolbar);

    const box = el('div', { class: 'plot pattern', id: 'pattern-plot' });
    section.append(box);
    section.append(el('div', { class: 'hint', text: 'Wheel: zoom in and out \u00b7 drag: move along the ' +
      'pattern \u00b7 double-click: whole pattern \u00b7 hover over a tick: its reflection' }));
    const height = Math.max(420, Math.min(640, Math.round(window.innerHeight * 0.62)));
    const base = makeCanvas(box, height);
    const over = makeCanvas(box, height, 'overlay');
    const tip = el('div', { class: 'tip', id: 'pattern-tip' });
    box.append(tip);
    const ctx = base.ctx, octx = over.ctx;

    const ROW = 13;
    let L = null;  // layout of the last drawing
    function layout() {
      const W = base.size.w, H = base.size.h;
      const m = { left: 74, right: 18, top: 10, bottom: 46 };
      const rows = phases.length * ROW;
      const inner = H - m.top - m.bottom;
      const diffH = Math.round(inner * 0.2);
      const mainH = inner - diffH - rows - 12;
      const main = { top: m.top, bottom: m.top + mainH };
      const band = { top: main.bottom + 5, bottom: main.bottom + 5 + rows };
      const diff = { top: band.bottom + 7, bottom: H - m.bottom };
      return { W, H, left: m.left, right: W - m.right, main, band, diff };
    }
    const px = (x) => L.left + (x - view.lo) / (view.hi - view.lo) * (L.right - L.left);
    const xOf = (p) => view.lo + (p - L.left) / (L.right - L.left) * (view.hi - view.lo);

    function visible() {
      const i0 = Math.max(0, lowerBound(X, view.lo) - 1);
      const i1 = Math.min(n - 1, lowerBound(X, view.hi));
      return [i0, i1];
    }

    // A curve through the points i0..i1, reduced to the first, lowest, highest and last value of
    // every pixel column, broken at excluded points.
    function curve(Y, i0, i1, yp, offset) {
      ctx.beginPath();
      let col = null, first = 0, last = 0, lo = 0, hi = 0, open = false;
      const flush = () => {
        if (col === null) return;
        if (!open) ctx.moveTo(col, yp(first));
        else ctx.lineTo(col, yp(first));
        ctx.lineTo(col, yp(lo));
        ctx.lineTo(col, yp(hi));
        ctx.lineTo(col, yp(last));
        open = true;
        col = null;
      };
      for (let i = i0; i <= i1; ++i) {
        if (excluded[i]) {
          flush();
          open = false;
          continue;
        }
        const c = Math.round(px(X[i]) * 2) / 2;
        const y = offset ? YO[i] - YC[i] : Y[i];
        if (c !== col) {
          flush();
          col = c;
          first = last = lo = hi = y;
        } else {
          last = y;
          if (y < lo) lo = y;
          if (y > hi) hi = y;
        }
      }
      flush();
      ctx.stroke();
    }

    function observed(i0, i1, yp) {
      let count = 0;
      for (let i = i0; i <= i1; ++i) if (!excluded[i]) ++count;
      ctx.strokeStyle = COLOURS.obs;
      ctx.fillStyle = COLOURS.obs;
      // Open circles while they stand at least two pixels apart.
      if (count <= (L.right - L.left) / 2) {
        ctx.lineWidth = 1;
        ctx.beginPath();
        for (let i = i0; i <= i1; ++i) {
          if (excluded[i]) continue;
          const x = px(X[i]), y = yp(YO[i]);
          ctx.moveTo(x + 2.4, y);
          ctx.arc(x, y, 2.4, 0, 2 * Math.PI);
        }
        ctx.stroke();
        return;
      }
      // Dense: the extent of the points of every pixel column.
      ctx.beginPath();
      let col = null, lo = 0, hi = 0;
      const flush = () => {
        if (col === null) return;
        const top = yp(hi), bottom = yp(lo);
        ctx.rect(col - 1, top - 1.2, 2, bottom - top + 2.4);
      };
      for (let i = i0; i <= i1; ++i) {
        if (excluded[i]) continue;
        const c = Math.round(px(X[i]));
        const y = YO[i];
        if (c !== col) {
          flush();
          col = c;
          lo = hi = y;
        } else {
          if (y < lo) lo = y;
          if (y > hi) hi = y;
        }
      }
      flush();
      ctx.fill();
    }

    function text(s, x, y, align, baseline, colour) {
      ctx.fillStyle = colour || COLOURS.text;
      ctx.textAlign = align;
      ctx.textBaseline = baseline;
      ctx.fillText(s, x, y);
    }

    let scales = null;
    function draw() {
      L = layout();
      const [i0, i1] = visible();
      let ylo = Infinity, yhi = -Infinity, dlo = 0, dhi = 0;
      for (let i = i0; i <= i1; ++i) {
        if (excluded[i] || X[i] < view.lo || X[i] > view.hi) continue;
        ylo = Math.min(ylo, YO[i], YC[i]);
        yhi = Math.max(yhi, YO[i], YC[i]);
        if (hasBkg) ylo = Math.min(ylo, YB[i]);
        const d = YO[i] - YC[i];
        dlo = Math.min(dlo, d);
        dhi = Math.max(dhi, d);
      }
      if (!(yhi > ylo)) {
        ylo = (isFinite(ylo) ? ylo : 0) - 1;
        yhi = ylo + 2;
      }
      const span = yhi - ylo;
      ylo -= 0.02 * span;
      yhi += 0.05 * span;
      const mainH = L.main.bottom - L.main.top, diffH = L.diff.bottom - L.diff.top;
      // The difference on the scale of the pattern when it fits its panel, smaller otherwise.
      const sy = mainH / (yhi - ylo);
      const sd = Math.min(sy, (diffH - 8) / Math.max(dhi - dlo, 1e-12));
      const zero = (L.diff.top + L.diff.bottom) / 2 + (dhi + dlo) / 2 * sd;
      const yp = (y) => L.main.bottom - (y - ylo) * sy;
      const dp = (d) => zero - d * sd;
      scales = { yp, dp };

      ctx.clearRect(0, 0, L.W, L.H);
      ctx.font = FONT;
      const plotW = L.right - L.left;
      const xt = ticks(view.lo, view.hi, Math.max(2, Math.floor(plotW / 90)));
      const yt = ticks(ylo, yhi, Math.max(2, Math.floor(mainH / 45)));
      const dt = ticks((zero - L.diff.bottom) / sd, (zero - L.diff.top) / sd,
        Math.max(2, Math.floor(diffH / 22)));

      // Grid and excluded regions.
      ctx.lineWidth = 1;
      ctx.strokeStyle = COLOURS.grid;
      ctx.beginPath();
      for (const v of xt.values) {
        const x = Math.round(px(v)) + 0.5;
        ctx.moveTo(x, L.main.top);
        ctx.lineTo(x, L.main.bottom);
        ctx.moveTo(x, L.diff.top);
        ctx.lineTo(x, L.diff.bottom);
      }
      for (const v of yt.values) {
        const y = Math.round(yp(v)) + 0.5;
        ctx.moveTo(L.left, y);
        ctx.lineTo(L.right, y);
      }
      ctx.stroke();
      ctx.fillStyle = COLOURS.excluded;
      for (const [lo, hi] of data.excluded) {
        const a = Math.max(L.left, px(lo)), b = Math.min(L.right, px(hi));
        if (b > a) ctx.fillRect(a, L.main.top, b - a, L.diff.bottom - L.main.top);
      }

      // Upper panel.
      ctx.save();
      ctx.beginPath();
      ctx.rect(L.left, L.main.top, plotW, mainH);
      ctx.clip();
      if (hasBkg) {
        ctx.strokeStyle = COLOURS.bkg;
        ctx.lineWidth = 1.2;
        ctx.setLineDash([5, 4]);
        curve(YB, i0, i1, yp, false);
        ctx.setLineDash([]);
      }
      observed(i0, i1, yp);
      ctx.strokeStyle = COLOURS.calc;
      ctx.lineWidth = 1.3;
      curve(YC, i0, i1, yp, false);
      ctx.restore();

      // Reflection ticks.
      phases.forEach((p, k) => {
        const t0 = lowerBound(p.pos, view.lo), t1 = lowerBound(p.pos, view.hi + 1e-12);
        const top = L.band.top + k * ROW + 1, bottom = top + ROW - 3;
        ctx.strokeStyle = p.colour;
        ctx.lineWidth = 1.2;
        ctx.beginPath();
        for (let t = t0; t < t1; ++t) {
          const x = Math.round(px(p.pos[t]) * 2) / 2;
          ctx.moveTo(x, top);
          ctx.lineTo(x, bottom);
        }
        ctx.stroke();
      });

      // Lower panel: the zero line and the difference.
      ctx.save();
      ctx.beginPath();
      ctx.rect(L.left, L.diff.top, plotW, diffH);
      ctx.clip();
      ctx.strokeStyle = COLOURS.zero;
      ctx.lineWidth = 1;
      ctx.beginPath();
      ctx.moveTo(L.left, Math.round(zero) + 0.5);
      ctx.lineTo(L.right, Math.round(zero) + 0.5);
      ctx.stroke();
      ctx.strokeStyle = COLOURS.diff;
      ctx.lineWidth = 1.1;
      curve(null, i0, i1, dp, true);
      ctx.restore();

      // Frames, tick marks and labels.
      ctx.strokeStyle = COLOURS.frame;
      ctx.lineWidth = 1;
      ctx.strokeRect(L.left + 0.5, L.main.top + 0.5, plotW - 1, mainH - 1);
      ctx.strokeRect(L.left + 0.5, L.diff.top + 0.5, plotW - 1, diffH - 1);
      ctx.beginPath();
      for (const v of xt.values) {
        const x = Math.round(px(v)) + 0.5;
        ctx.moveTo(x, L.diff.bottom);
        ctx.lineTo(x, L.diff.bottom + 5);
        text(fixed(v, xt.decimals), x, L.diff.bottom + 8, 'center', 'top');
      }
      for (const v of yt.values) {
        const y = Math.round(yp(v)) + 0.5;
        ctx.moveTo(L.left - 5, y);
        ctx.lineTo(L.left, y);
        text(fixed(v, yt.decimals), L.left - 8, y, 'right', 'middle');
      }
      for (const v of dt.values) {
        const y = Math.round(dp(v)) + 0.5;
        if (y < L.diff.top + 4 || y > L.diff.bottom - 4) continue;
        ctx.moveTo(L.left - 5, y);
        ctx.lineTo(L.left, y);
        text(fixed(v, dt.decimals), L.left - 8, y, 'right', 'middle', COLOURS.diff);
      }
      ctx.strokeStyle = COLOURS.frame;
      ctx.stroke();
      text(xname, (L.left + L.right) / 2, L.H - 16, 'center', 'middle');
      ctx.save();
      ctx.translate(16, (L.main.top + L.main.bottom) / 2);
      ctx.rotate(-Math.PI / 2);
      text('Intensity (counts)', 0, 0, 'center', 'middle');
      ctx.restore();
      ctx.save();
      ctx.translate(16, (L.diff.top + L.diff.bottom) / 2);
      ctx.rotate(-Math.PI / 2);
      text('Difference', 0, 0, 'center', 'middle', COLOURS.diff);
      ctx.restore();

      const d = xt.decimals + 1;
      range.textContent = data.abscissa + ' ' + fixed(view.lo, d) + ' \u2013 ' + fixed(view.hi, d) +
        (data.unit ? ' ' + data.unit : '');
      drawHover();
    }

    let pending = false;
    function redraw() {
      if (pending) return;
      pending = true;
      requestAnimationFrame(() => {
        pending = false;
        draw();
      });
    }

    function clampView() {
      let span = Math.min(Math.max(view.hi - view.lo, minSpan), full.hi - full.lo);
      let lo = Math.max(full.lo, Math.min(view.lo, full.hi - span));
      view.lo = lo;
      view.hi = lo + span;
    }

    // Hover: a reflection in the tick rows, or the point under the pointer in the panels.
    let hover = null;
    function nearestTick(k, mx) {
      const p = phases[k];
      const x = xOf(mx);
      let t = lowerBound(p.pos, x);
      let best = -1, dist = 6;
      for (const c of [t - 1, t]) {
        if (c < 0 || c >= p.pos.length) continue;
        const d = Math.abs(px(p.pos[c]) - mx);
        if (d <= dist) {
          dist = d;
          best = c;
        }
      }
      return best;
    }

    function tickText(k, t) {
      const p = phases[k], r = p.raw;
      const [pos, h, kk, l, vec, d, I] = r.slice(TICK * t, TICK * t + TICK);
      const hkl = [h, kk, l].map((v) => String(v).replace(/-/g, MINUS)).join(' ') + ')' +
        (vec ? ' + k' + vec : '');
      return (p.name || 'Phase ' + (k + 1)) + (phases.length > 1 ? ' (phase ' + (k + 1) + ')' : '') +
        '\n(' + hkl +
        '\n' + data.abscissa + ' = ' + sig(pos, 7) + (data.unit ? ' ' + data.unit : '') +
        '\nd = ' + sig(d, 6) + ' \u00c5' +
        '\nIcalc = ' + sig(I, 5);
    }

    function pointText(i) {
      return data.abscissa + ' = ' + sig(X[i], 7) + (data.unit ? ' ' + data.unit : '') +
        '\nYobs = ' + sig(YO[i], 6) + '\nYcalc = ' + sig(YC[i], 6) +
        (hasBkg ? '\nBackground = ' + sig(YB[i], 6) : '') +
        '\nYobs ' + MINUS + ' Ycalc = ' + sig(YO[i] - YC[i], 4);
    }

    function drawHover() {
      octx.clearRect(0, 0, over.size.w, over.size.h);
      if (!hover || !L || !scales) return;
      if (hover.kind === 'tick') {
        const p = phases[hover.phase];
        const x = Math.round(px(p.pos[hover.tick])) + 0.5;
        octx.strokeStyle = p.colour;
        octx.lineWidth = 1;
        octx.setLineDash([4, 3]);
        octx.beginPath();
        octx.moveTo(x, L.main.top);
        octx.lineTo(x, L.diff.bottom);
        octx.stroke();
        octx.setLineDash([]);
        octx.lineWidth = 3;
        const top = L.band.top + hover.phase * ROW + 1;
        octx.beginPath();
        octx.moveTo(x, top - 2);
        octx.lineTo(x, top + ROW);
        octx.stroke();
      } else {
        const i = hover.point;
        const x = px(X[i]);
        octx.strokeStyle = 'rgba(60, 65, 72, 0.55)';
        octx.lineWidth = 1;
        octx.beginPath();
        octx.moveTo(Math.round(x) + 0.5, L.main.top);
        octx.lineTo(Math.round(x) + 0.5, L.diff.bottom);
        octx.stroke();
        octx.lineWidth = 1.6;
        octx.strokeStyle = COLOURS.obs;
        octx.beginPath();
        octx.arc(x, scales.yp(YO[i]), 4, 0, 2 * Math.PI);
        octx.stroke();
        octx.fillStyle = COLOURS.calc;
        octx.beginPath();
        octx.arc(x, scales.yp(YC[i]), 2.5, 0, 2 * Math.PI);
        octx.fill();
      }
    }

    function onHover(mx, my) {
      hover = null;
      if (L && mx >= L.left && mx <= L.right) {
        const k = Math.floor((my - L.band.top) / ROW);
        if (my >= L.band.top - 3 && my <= L.band.bottom + 3 && phases.length) {
          const row = Math.min(phases.length - 1, Math.max(0, k));
          const t = nearestTick(row, mx);
          if (t >= 0) hover = { kind: 'tick', phase: row, tick: t };
        } else if ((my >= L.main.top && my <= L.main.bottom) ||
                   (my >= L.diff.top && my <= L.diff.bottom)) {
          const x = xOf(mx);
          let i = lowerBound(X, x);
          if (i >= n) i = n - 1;
          if (i > 0 && Math.abs(X[i - 1] - x) < Math.abs(X[i] - x)) i -= 1;
          if (i >= 0 && !excluded[i]) hover = { kind: 'point', point: i };
        }
      }
      if (!hover) tip.style.display = 'none';
      else tipAt(tip, box, mx, my, hover.kind === 'tick' ? tickText(hover.phase, hover.tick)
        : pointText(hover.point));
      drawHover();
    }

    // Zoom with the wheel about the pointer, pan by dragging, the whole pattern on double-click.
    const local = (e) => {
      const r = base.canvas.getBoundingClientRect();
      return [e.clientX - r.left, e.clientY - r.top];
    };
    box.addEventListener('wheel', (e) => {
      e.preventDefault();
      const [mx] = local(e);
      const unit = e.deltaMode === 1 ? 0.05 : e.deltaMode === 2 ? 1 : 0.0015;
      const factor = Math.exp(e.deltaY * unit);
      const anchor = xOf(Math.min(Math.max(mx, L.left), L.right));
      const span = view.hi - view.lo;
      const next = Math.min(Math.max(span * factor, minSpan), full.hi - full.lo);
      view.lo = anchor - (anchor - view.lo) * next / span;
      view.hi = view.lo + next;
      clampView();
      redraw();
      onHover(...local(e));
    }, { passive: false });
    let drag = null;
    box.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      drag = { x: local(e)[0], lo: view.lo, hi: view.hi, moved: false };
      box.setPointerCapture(e.pointerId);
    });
    box.addEventListener('pointermove', (e) => {
      const [mx, my] = local(e);
      if (drag) {
        const dx = mx - drag.x;
        if (Math.abs(dx) > 2) {
          drag.moved = true;
          box.classList.add('dragging');
        }
        const shift = dx / (L.right - L.left) * (drag.hi - drag.lo);
        view.lo = drag.lo - shift;
        view.hi = drag.hi - shift;
        clampView();
        redraw();
        return;
      }
      onHover(mx, my);
    });
    const endDrag = () => {
      drag = null;
      box.classList.remove('dragging');
    };
    box.addEventListener('pointerup', endDrag);
    box.addEventListener('pointercancel', endDrag);
    box.addEventListener('pointerleave', () => {
      if (drag) return;
      hover = null;
      tip.style.display = 'none';
      drawHover();
    });
    const whole = () => {
      view.lo = full.lo;
      view.hi = full.hi;
      redraw();
    };
    box.addEventListener('dblclick', whole);
    reset.addEventListener('click', whole);

    window.addEventListener('resize', () => {
      base.size.resize();
      over.size.resize();
      draw();
    });
    draw();

    return {
      view: () => [view.lo, view.hi],
      full: () => [full.lo, full.hi],
      setView(lo, hi) {
        view.lo = lo;
        view.hi = hi;
        clampView();
        draw();
      },
      observedPoints: () => n,
      // The position of a tick in the page (viewport coordinates), or null when out of view.
      tickPoint(phase, tick) {
        const p = phases[phase];
        if (!p || tick < 0 || tick >= p.pos.length) return null;
        const x = px(p.pos[tick]);
        if (x < L.left || x > L.right) return null;
        const r = base.canvas.getBoundingClientRect();
        return { x: r.left + x, y: r.top + L.band.top + phase * ROW + ROW / 2 };
      },
      tip: () => (tip.style.display === 'none' ? '' : tip.textContent),
    };
  }

  // ---------------------------------------------------------------------------------------
  // A small line plot of several series against one abscissa (the cycles, a series of patterns),
  // each series on its own axis, left or right.

  function LinePlot(box, xs, series, xlabel, integerX) {
    const plot = el('div', { class: 'plot' });
    box.append(plot);
    const c = makeCanvas(plot, 230);
    const tip = el('div', { class: 'tip' });
    plot.append(tip);
    const ctx = c.ctx;
    let L = null;
    function draw() {
      const W = c.size.w, H = c.size.h;
      L = { left: 62, right: W - (series.length > 1 ? 62 : 16), top: 10, bottom: H - 40 };
      ctx.clearRect(0, 0, W, H);
      ctx.font = FONT;
      let xlo = Math.min(...xs), xhi = Math.max(...xs);
      if (!(xhi > xlo)) {
        xlo -= 1;
        xhi += 1;
      }
      const pad = (xhi - xlo) * 0.04;
      xlo -= pad;
      xhi += pad;
      const xp = (x) => L.left + (x - xlo) / (xhi - xlo) * (L.right - L.left);
      L.xp = xp;
      const xt = ticks(xlo, xhi, Math.max(2, Math.floor((L.right - L.left) / 70)));
      let values = xt.values, dec = xt.decimals;
      if (integerX) {
        values = values.filter((v) => Math.abs(v - Math.round(v)) < 1e-9);
        dec = 0;
      }
      ctx.strokeStyle = COLOURS.frame;
      ctx.lineWidth = 1;
      ctx.strokeRect(L.left + 0.5, L.top + 0.5, L.right - L.left - 1, L.bottom - L.top - 1);
      ctx.fillStyle = COLOURS.text;
      ctx.textAlign = 'center';
      ctx.textBaseline = 'top';
      ctx.beginPath();
      for (const v of values) {
        const x = Math.round(xp(v)) + 0.5;
        ctx.moveTo(x, L.bottom);
        ctx.lineTo(x, L.bottom + 4);
        ctx.fillText(fixed(v, dec), x, L.bottom + 7);
      }
      ctx.stroke();
      ctx.textBaseline = 'middle';
      ctx.fillText(xlabel, (L.left + L.right) / 2, H - 10);
      L.yp = [];
      series.forEach((s, k) => {
        const finite = s.values.filter((v) => isFinite(v) && v !== null);
        let lo = Math.min(...finite), hi = Math.max(...finite);
        if (!(hi > lo)) {
          lo = (isFinite(lo) ? lo : 0) - 1;
          hi = lo + 2;
        }
        const p = (hi - lo) * 0.08;
        lo -= p;
        hi += p;
        const yp = (y) => L.bottom - (y - lo) / (hi - lo) * (L.bottom - L.top);
        L.yp.push(yp);
        const yt = ticks(lo, hi, 5);
        const right = k === 1;
        ctx.fillStyle = s.colour;
        ctx.textAlign = right ? 'left' : 'right';
        ctx.beginPath();
        for (const v of yt.values) {
          const y = Math.round(yp(v)) + 0.5;
          const x0 = right ? L.right : L.left;
          ctx.moveTo(x0, y);
          ctx.lineTo(right ? x0 + 4 : x0 - 4, y);
          ctx.fillText(fixed(v, yt.decimals), right ? x0 + 7 : x0 - 7, y);
        }
        ctx.strokeStyle = COLOURS.frame;
        ctx.stroke();
        ctx.strokeStyle = s.colour;
        ctx.lineWidth = 1.6;
        ctx.beginPath();
        let open = false;
        xs.forEach((x, i) => {
          const v = s.values[i];
          if (v === null || !isFinite(v)) {
            open = false;
            return;
          }
          if (open) ctx.lineTo(xp(x), yp(v));
          else ctx.moveTo(xp(x), yp(v));
          open = true;
        });
        ctx.stroke();
        ctx.fillStyle = s.colour;
        xs.forEach((x, i) => {
          const v = s.values[i];
          if (v === null || !isFinite(v)) return;
          ctx.beginPath();
          ctx.arc(xp(x), yp(v), 3, 0, 2 * Math.PI);
          ctx.fill();
        });
      });
    }
    plot.addEventListener('pointermove', (e) => {
      const r = c.canvas.getBoundingClientRect();
      const mx = e.clientX - r.left, my = e.clientY - r.top;
      let best = -1, dist = 12;
      xs.forEach((x, i) => {
        const d = Math.abs(L.xp(x) - mx);
        if (d < dist) {
          dist = d;
          best = i;
        }
      });
      if (best < 0) {
        tip.style.display = 'none';
        return;
      }
      const lines = [xlabel + ' ' + sig(xs[best], 6)];
      for (const s of series) lines.push(s.name + ' = ' + sig(s.values[best], 5));
      tipAt(tip, plot, mx, my, lines.join('\n'));
    });
    plot.addEventListener('pointerleave', () => (tip.style.display = 'none'));
    window.addEventListener('resize', () => {
      c.size.resize();
      draw();
    });
    draw();
    return { redraw: draw };
  }

  function legendOf(series) {
    const legend = el('div', { class: 'legend toolbar' });
    for (const s of series) {
      const sample = el('span', { class: 'sample' });
      sample.style.borderColor = s.colour;
      legend.append(el('span', null, [sample, document.createTextNode(s.name)]));
    }
    return legend;
  }

  function cyclesCard(section) {
    if (!data.cycles.length) {
      section.append(el('p', { class: 'empty', text: 'No refinement cycle was run.' }));
      return section;
    }
    const xs = data.cycles.map((c) => c[0]);
    const series = [
      { name: 'Rwp (%)', colour: '#1f4fd6', values: data.cycles.map((c) => c[2]) },
      { name: '\u03c7\u00b2', colour: '#d9730d', values: data.cycles.map((c) => c[3]) },
    ];
    section.append(legendOf(series));
    LinePlot(section, xs, series, 'Cycle', true);
    return section;
  }

  // ---------------------------------------------------------------------------------------
  // The correlation matrix as a heat map: blue for -100 %, white for 0, red for +100 %.

  function correlationCard(section) {
    const corr = data.corr;
    if (!corr || corr.names.length < 2) {
      section.append(el('p', { class: 'empty', text: 'No correlation matrix: fewer than two ' +
        'refined parameters, or no solution of the normal equations.' }));
      return section;
    }
    const names = corr.names, m = names.length;
    const r = new Int16Array(m * m);
    let k = 0;
    for (let i = 0; i < m; ++i) {
      r[i * m + i] = 100;
      for (let j = i + 1; j < m; ++j) {
        r[i * m + j] = r[j * m + i] = corr.r[k++];
      }
    }
    const colour = (v) => {
      const t = Math.min(1, Math.abs(v) / 100);
      const a = Math.round(255 * (1 - t));
      return v >= 0 ? 'rgb(255,' + Math.round(255 - 200 * t) + ',' + a + ')'
        : 'rgb(' + a + ',' + Math.round(255 - 150 * t) + ',255)';
    };
    const plot = el('div', { class: 'plot', id: 'correlation-map' });
    section.append(plot);
    const c = makeCanvas(plot, 300);
    const tip = el('div', { class: 'tip' });
    plot.append(tip);
    const ctx = c.ctx;
    let geo = null;
    function draw() {
      const side = Math.max(120, Math.min(c.size.w - 70, 440));
      c.size.h = side + 40;
      c.size.resize();
      const cell = side / m;
      geo = { x0: 34, y0: 6, cell, side };
      ctx.clearRect(0, 0, c.size.w, c.size.h);
      for (let i = 0; i < m; ++i)
        for (let j = 0; j < m; ++j) {
          ctx.fillStyle = colour(r[i * m + j]);
          ctx.fillRect(geo.x0 + j * cell, geo.y0 + i * cell, Math.ceil(cell), Math.ceil(cell));
        }
      ctx.strokeStyle = COLOURS.frame;
      ctx.strokeRect(geo.x0 + 0.5, geo.y0 + 0.5, side, side);
      ctx.font = FONT;
      ctx.fillStyle = COLOURS.muted;
      const every = Math.max(1, Math.ceil(16 / cell));
      ctx.textAlign = 'right';
      ctx.textBaseline = 'middle';
      for (let i = 0; i < m; i += every) ctx.fillText(String(i + 1), geo.x0 - 4, geo.y0 + (i + 0.5) * cell);
      ctx.textAlign = 'center';
      ctx.textBaseline = 'top';
      for (let j = 0; j < m; j += every) ctx.fillText(String(j + 1), geo.x0 + (j + 0.5) * cell, geo.y0 + side + 3);
      // Colour bar.
      const bx = geo.x0 + side + 14, bh = side;
      for (let y = 0; y < bh; ++y) {
        ctx.fillStyle = colour(100 - 200 * y / bh);
        ctx.fillRect(bx, geo.y0 + y, 10, 1);
      }
      ctx.strokeRect(bx + 0.5, geo.y0 + 0.5, 10, bh);
      ctx.textAlign = 'left';
      ctx.textBaseline = 'middle';
      ctx.fillStyle = COLOURS.muted;
      [[100, '+100 %'], [0, '0'], [-100, MINUS + '100 %']].forEach(([v, t]) =>
        ctx.fillText(t, bx + 14, geo.y0 + (100 - v) / 200 * bh));
    }
    plot.addEventListener('pointermove', (e) => {
      const rect = c.canvas.getBoundingClientRect();
      const mx = e.clientX - rect.left, my = e.clientY - rect.top;
      const j = Math.floor((mx - geo.x0) / geo.cell), i = Math.floor((my - geo.y0) / geo.cell);
      if (i < 0 || j < 0 || i >= m || j >= m) {
        tip.style.display = 'none';
        return;
      }
      const v = r[i * m + j];
      tipAt(tip, plot, mx, my, (i + 1) + ' ' + names[i] + '\n' + (j + 1) + ' ' + names[j] +
        '\ncorrelation ' + (v > 0 ? '+' : v < 0 ? MINUS : '') + Math.abs(v) + ' %');
    });
    plot.addEventListener('pointerleave', () => (tip.style.display = 'none'));
    window.addEventListener('resize', () => {
      c.size.resize();
      draw();
    });
    draw();
    // The strongest correlations, named.
    const pairs = [];
    for (let i = 0; i < m; ++i)
      for (let j = i + 1; j < m; ++j) if (Math.abs(r[i * m + j]) >= 50) pairs.push([i, j, r[i * m + j]]);
    pairs.sort((a, b) => Math.abs(b[2]) - Math.abs(a[2]));
    if (pairs.length) {
      section.append(el('div', { class: 'hint', text: 'Strongest correlations (50 % and more):' }));
      const list = el('ol', { class: 'pairs' });
      for (const [i, j, v] of pairs.slice(0, 12))
        list.append(el('li', { text: names[i] + ' \u2013 ' + names[j] + ': ' +
          (v > 0 ? '+' : MINUS) + Math.abs(v) + ' %' }));
      section.append(list);
    } else {
      section.append(el('div', { class: 'hint', text: 'No two parameters correlate by 50 % or more.' }));
    }
    return section;
  }

  // ---------------------------------------------------------------------------------------
  // The refined parameters.

  function parametersCard(section) {
    if (!data.params.length) {
      section.append(el('p', { class: 'empty', text: 'No parameter is refined.' }));
      return section;
    }
    const table = el('table');
    const head = el('tr');
    [['#', ''], ['Parameter', 'name'], ['Value', ''], ['\u03c3', ''], ['Last shift', ''],
      ['Shift/\u03c3', '']].forEach(([t, cls]) => head.append(el('th', { text: t, class: cls })));
    table.append(el('thead', null, [head]));
    const body = el('tbody');
    data.params.forEach(([name, value, sigma, shift], i) => {
      const dec = sigmaDecimals(sigma);
      const ratio = sigma > 0 ? shift / sigma : null;
      const row = el('tr', ratio !== null && Math.abs(ratio) > 1 ? { class: 'large' } : null);
      row.append(el('td', { text: String(i + 1) }));
      row.append(el('td', { class: 'name', text: name }));
      row.append(el('td', { text: dec === null ? sig(value, 6) : fixed(value, dec) }));
      row.append(el('td', { text: dec === null ? '\u2013' : fixed(sigma, dec) }));
      row.append(el('td', { text: sig(shift, 2) }));
      row.append(el('td', { class: 'ratio', text: ratio === null ? '\u2013' : fixed(ratio, 2) }));
      body.append(row);
    });
    table.append(body);
    section.append(el('div', { class: 'scroll' }, [table]));
    return section;
  }

  // ---------------------------------------------------------------------------------------
  // A series of patterns: one column against the file number, and the table.

  function seriesCard(section) {
    const s = data.series;
    if (!s.rows.length || s.columns.length < 2) {
      section.append(el('p', { class: 'empty', text: 'The series is empty.' }));
      return section;
    }
    const select = el('select', { id: 'series-column' });
    s.columns.slice(1).forEach((c, k) => select.append(el('option', { value: String(k + 1), text: c })));
    section.append(el('div', { class: 'toolbar' }, [el('label', { text: 'Drawn: ' }), select]));
    const box = el('div');
    section.append(box);
    const xs = s.rows.map((r) => r[0]);
    const show = () => {
      box.textContent = '';
      const k = Number(select.value);
      LinePlot(box, xs, [{ name: s.columns[k], colour: '#1f4fd6', values: s.rows.map((r) => r[k]) }],
        s.columns[0], true);
    };
    select.addEventListener('change', show);
    show();
    const table = el('table');
    const head = el('tr');
    s.columns.forEach((c, k) => head.append(el('th', { text: c, class: k ? '' : 'name' })));
    table.append(el('thead', null, [head]));
    const body = el('tbody');
    for (const r of s.rows) {
      const row = el('tr');
      r.forEach((v, k) => row.append(el('td', { text: sig(v, 6), class: k ? '' : 'name' })));
      body.append(row);
    }
    table.append(body);
    section.append(el('div', { class: 'scroll' }, [table]));
    return section;
  }

  // ---------------------------------------------------------------------------------------

  root.append(heading());
  const patternCard = card('Pattern', 'pattern');
  root.append(patternCard);
  let pattern = null;
  if (data.x.length) {
    pattern = PatternPlot(patternCard);
  } else {
    patternCard.append(el('p', { class: 'empty', text: 'No pattern.' }));
  }
  // Every card is in the page before it draws, so that its canvas takes the card's width.
  const row = el('div', { class: 'row' });
  root.append(row);
  const place = (parent, title, id, fill) => {
    const section = card(title, id);
    parent.append(section);
    fill(section);
  };
  place(row, 'Cycles', 'cycles', cyclesCard);
  place(row, 'Correlations', 'correlations', correlationCard);
  place(root, 'Refined parameters', 'parameters', parametersCard);
  if (data.series) place(root, 'Series', 'series', seriesCard);

  window.kestovarReport = { data, pattern };
})();
