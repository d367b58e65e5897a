// The page's script: finds the marks of a chart by their data-dist and
// places them anew for a zoomed range or a wider page; links marks and rows
// by data-series and data-row; draws the difference panel anew for the
// quantity chosen. Without it the page still shows every number.
(function () {
  'use strict';
  var NS = 'http://www.w3.org/2000/svg';
  function num(v) { return (Math.round(v * 100) / 100).toString(); }
  function tickStep(span, want) {
    var raw = span / want, p = Math.pow(10, Math.floor(Math.log10(raw)));
    var ms = [1, 2, 5];
    for (var i = 0; i < ms.length; i++) if (ms[i] * p >= raw) return ms[i] * p;
    return 10 * p;
  }
  function tickLabel(v, step) {
    var d = Math.max(0, -Math.floor(Math.log10(step) + 1e-9));
    return (Math.abs(v) < step * 1e-6 ? 0 : v).toFixed(d);
  }
  function csvField(s) { return /[",\r\n]/.test(s) ? '"' + s.replace(/"/g, '""') + '"' : s; }
  function each(list, f) { Array.prototype.forEach.call(list, f); }
  function svgEl(name, attrs) {
    var el = document.createElementNS(NS, name);
    for (var k in attrs) el.setAttribute(k, attrs[k]);
    return el;
  }

  each(document.querySelectorAll('section.case'), function (sec) {
    var svg = sec.querySelector('svg.chart');
    var area = svg.querySelector('rect.plot-area');
    var select = sec.querySelector('select.table-series');
    var quantity = sec.querySelector('select.diff-quantity');
    var detail = sec.querySelector('.detail');
    var link = sec.querySelector('a.csv');
    var heads = Array.prototype.map.call(sec.querySelectorAll('thead th'), function (th) { return th.textContent; });
    var shown = select ? select.value : '0';

    function rowOf(s, r) { return sec.querySelector('tr[data-series="' + s + '"][data-row="' + r + '"]'); }
    function markOf(s, r) { return svg.querySelector('circle.section[data-series="' + s + '"][data-row="' + r + '"]'); }
    function full(tr) { return tr.getAttribute('data-full').split(' '); }
    function only(cls, el, scope) {
      each(scope.querySelectorAll('.' + cls), function (e) { e.classList.remove(cls); });
      if (el) el.classList.add(cls);
    }
    function tell(tr) {
      if (!tr) return;
      var cells = tr.querySelectorAll('td'), parts = [];
      for (var i = 0; i < cells.length; i++) if (cells[i].textContent !== '') parts.push(heads[i] + ' ' + cells[i].textContent);
      detail.textContent = tr.parentNode.getAttribute('data-label') + ': ' + parts.join(', ');
    }
    // The CSV carries every value in full, as the run computed it.
    function csv() {
      var tb = sec.querySelector('tbody[data-series="' + shown + '"]');
      var lines = [['deck', 'case'].concat(heads).map(csvField).join(',')];
      each(tb.querySelectorAll('tr[data-row]'), function (tr) {
        var f = [tb.getAttribute('data-deck'), tb.getAttribute('data-case'), tr.querySelector('td').textContent];
        var v = full(tr);
        for (var i = 0; i + 1 < heads.length; i++) f.push(v[i] === undefined || v[i] === '-' ? '' : v[i]);
        lines.push(f.map(csvField).join(','));
      });
      link.setAttribute('href', 'data:text/csv;charset=utf-8,' + encodeURIComponent(lines.join('\r\n') + '\r\n'));
      link.setAttribute('download', tb.getAttribute('data-file'));
    }
    function show(s) {
      shown = s;
      each(sec.querySelectorAll('tbody[data-series]'), function (tb) { tb.hidden = tb.getAttribute('data-series') !== s; });
      if (select) select.value = s;
      csv();
    }
    if (select) select.addEventListener('change', function () { show(select.value); });
    show(shown);

    // The full value of a cell on hover: the table shows the report's digits.
    sec.querySelector('table.values').addEventListener('mouseover', function (e) {
      var td = e.target.closest ? e.target.closest('td') : null, tr = td && td.parentNode;
      if (!tr || !tr.hasAttribute('data-full') || td.hasAttribute('title')) return;
      var i = Array.prototype.indexOf.call(tr.children, td) - 1, v = full(tr)[i];
      if (i >= 0 && v !== undefined && v !== '-') td.setAttribute('title', v);
    });

    each(sec.querySelectorAll('tr[data-row]'), function (tr) {
      tr.addEventListener('click', function () {
        var s = tr.getAttribute('data-series'), r = tr.getAttribute('data-row');
        only('picked', tr, sec);
        var mark = markOf(s, r);
        only('picked', mark, svg);
        if (mark) pickLine(mark.getAttribute('data-dist'));
        tell(tr);
      });
    });
    if (!area || !area.hasAttribute('data-lo')) return;

    var x0 = +area.getAttribute('x'), w = +area.getAttribute('width');
    var right = +svg.getAttribute('width') - x0 - w;
    var top = +area.getAttribute('y'), h = +area.getAttribute('height');
    var inset = +area.getAttribute('data-inset');
    var full0 = [+area.getAttribute('data-lo'), +area.getAttribute('data-hi')];
    var range = full0.slice();
    var marks = svg.querySelector('g.marks');
    var loBox = sec.querySelector('input.zoom-lo'), hiBox = sec.querySelector('input.zoom-hi');
    function px(v) { return x0 + inset + (v - range[0]) / (range[1] - range[0]) * (w - 2 * inset); }
    function dist(x) { return range[0] + (x - x0 - inset) / (w - 2 * inset) * (range[1] - range[0]); }

    function pickLine(d) {
      var line = marks.querySelector('line.pick-line');
      if (!line) {
        line = svgEl('line', {'class': 'pick-line', y1: top, y2: top + h});
        marks.appendChild(line);
      }
      line.setAttribute('data-dist', d);
      place();
    }

    function place() {
      each(svg.querySelectorAll('[data-dist]'), function (el) {
        var x = px(+el.getAttribute('data-dist')) + +(el.getAttribute('data-dx') || 0);
        var tag = el.tagName.toLowerCase();
        if (tag === 'circle') el.setAttribute('cx', num(x));
        else if (tag === 'text') el.setAttribute('x', num(x));
        else if (tag === 'line') { el.setAttribute('x1', num(x)); el.setAttribute('x2', num(x)); }
        else if (tag === 'rect') {
          el.setAttribute('x', num(x));
          el.setAttribute('width', num(px(+el.getAttribute('data-dist2')) - x));
        } else if (tag === 'path') {
          var y = /,([^)]+)\)/.exec(el.getAttribute('transform'))[1];
          el.setAttribute('transform', 'translate(' + num(x) + ',' + y + ')');
        }
      });
      each(svg.querySelectorAll('polyline[data-dists]'), function (pl) {
        var d = pl.getAttribute('data-dists').split(' ');
        var pts = pl.getAttribute('points').split(' ');
        pl.setAttribute('points', pts.map(function (p, i) {
          return num(px(+d[i])) + ',' + p.split(',')[1];
        }).join(' '));
      });
      // Each panel's DIST ticks, inside the range shown.
      each(svg.querySelectorAll('g.xticks'), function (g) {
        var y1 = +g.getAttribute('data-y1'), y2 = +g.getAttribute('data-y2');
        while (g.firstChild) g.removeChild(g.firstChild);
        var step = tickStep(range[1] - range[0], 8);
        for (var i = Math.ceil(range[0] / step - 1e-9); i <= Math.floor(range[1] / step + 1e-9); i++) {
          var v = i * step, x = num(px(v));
          g.appendChild(svgEl('line', {'class': 'grid', x1: x, x2: x, y1: y1, y2: y2}));
          var t = svgEl('text', {'class': 'tick', x: x, y: y2 + 16, 'text-anchor': 'middle'});
          t.textContent = tickLabel(v, step);
          g.appendChild(t);
        }
      });
      // SEC.NO labels in their rows: reach limits first, then every other
      // that fits.
      var taken = [], rowStep = +area.getAttribute('data-label-row');
      for (var k = +area.getAttribute('data-label-rows'); k > 0; k--) taken.push([]);
      [true, false].forEach(function (limits) {
        each(svg.querySelectorAll('text.secno'), function (t) {
          if ((t.getAttribute('data-limit') === '1') !== limits) return;
          var x = +t.getAttribute('x'), half = 5.6 * t.textContent.length / 2 + 2;
          t.setAttribute('display', 'none');
          if (x < x0 || x > x0 + w) return;
          for (var row = 0; row < taken.length; row++) {
            if (!taken[row].every(function (r) { return x + half <= r[0] || x - half >= r[1]; })) continue;
            taken[row].push([x - half, x + half]);
            t.removeAttribute('display');
            t.setAttribute('y', num(top + h - 6 - rowStep * row));
            return;
          }
        });
      });
      loBox.value = range[0];
      hiBox.value = range[1];
      sec.setAttribute('data-range', range[0] + ' ' + range[1]);
    }
    function zoom(lo, hi) {
      if (!(hi > lo) || !isFinite(lo) || !isFinite(hi)) return;
      range = [lo, hi];
      place();
    }

    // The chart takes the page's width: the frames widen, the marks follow.
    function fit() {
      var width = Math.max(480, Math.floor(sec.clientWidth));
      w = width - x0 - right;
      var height = svg.getAttribute('viewBox').split(' ')[3];
      svg.setAttribute('width', width);
      svg.setAttribute('viewBox', '0 0 ' + width + ' ' + height);
      each(svg.querySelectorAll('rect.plot-area, rect.diff-area, clipPath rect'), function (r) { r.setAttribute('width', w); });
      each(svg.querySelectorAll('line.ygrid'), function (l) { l.setAttribute('x2', num(x0 + w)); });
      each(svg.querySelectorAll('text[data-axis="x"]'), function (t) { t.setAttribute('x', num(x0 + w / 2)); });
      place();
    }

    // The difference panel: the chosen quantity of each compared series less
    // that of the reference's row at the same SEC.NO, along DIST.
    var diffArea = svg.querySelector('rect.diff-area');
    function drawDifferences(column) {
      var dtop = +diffArea.getAttribute('y'), dh = +diffArea.getAttribute('height');
      var itop = +diffArea.getAttribute('data-inset-top'), ibottom = +diffArea.getAttribute('data-inset-bottom');
      var name = heads[column + 1], series = {}, lo = 0, hi = 0;
      each(sec.querySelectorAll('tbody[data-series]'), function (tb) {
        var s = tb.getAttribute('data-series');
        if (s === '0') return;
        var lines = [], line = null;
        each(tb.querySelectorAll('tr[data-row]'), function (tr) {
          var m = tr.getAttribute('data-match'), reach = tr.querySelector('td').textContent;
          if (m === null || m === '') { line = null; return; }
          var v = full(tr), base = full(rowOf('0', m));
          var d = Math.fround(+v[column] - +base[column]);
          if (!line || line.reach !== reach) { line = {reach: reach, points: []}; lines.push(line); }
          line.points.push([+v[1], d]);
          lo = Math.min(lo, d);
          hi = Math.max(hi, d);
        });
        series[s] = lines;
      });
      if (hi - lo < 1e-9 * Math.max(1, Math.abs(hi))) {
        var air = Math.max(1e-3, Math.abs(hi) * 1e-3);
        lo -= air; hi += air;
      }
      function py(v) { return dtop + itop + (hi - v) / (hi - lo) * (dh - itop - ibottom); }
      var yt = svg.querySelector('g.difference g.yticks');
      while (yt.firstChild) yt.removeChild(yt.firstChild);
      var step = tickStep(hi - lo, 4);
      for (var i = Math.ceil(lo / step - 1e-9); i <= Math.floor(hi / step + 1e-9); i++) {
        var y = num(py(i * step));
        yt.appendChild(svgEl('line', {'class': 'grid ygrid', x1: x0, x2: num(x0 + w), y1: y, y2: y}));
        var t = svgEl('text', {'class': 'tick', x: x0 - 6, y: num(+y + 4), 'text-anchor': 'end'});
        t.textContent = tickLabel(i * step, step);
        yt.appendChild(t);
      }
      var zero = svg.querySelector('line.zero');
      zero.setAttribute('y1', num(py(0)));
      zero.setAttribute('y2', num(py(0)));
      each(svg.querySelectorAll('g.diff-series'), function (g) {
        var s = g.getAttribute('data-series'), model = g.querySelector('polyline');
        var stroke = model ? model.getAttribute('stroke') : '#222222';
        var dashes = model ? model.getAttribute('stroke-dasharray') : null;
        while (g.firstChild) g.removeChild(g.firstChild);
        (series[s] || []).forEach(function (l) {
          var pl = svgEl('polyline', {'class': 'diff-line', 'data-series': s, fill: 'none', stroke: stroke, 'stroke-width': 2,
                                      'data-dists': l.points.map(function (p) { return p[0]; }).join(' '),
                                      points: l.points.map(function (p) { return num(px(p[0])) + ',' + num(py(p[1])); }).join(' ')});
          if (dashes) pl.setAttribute('stroke-dasharray', dashes);
          g.appendChild(pl);
        });
      });
      svg.querySelector('text.diff-title').textContent =
        'd' + name + ': ' + name + ' less the ' + name + ' of ' + sec.querySelector('tbody[data-series="0"]').getAttribute('data-label') + ' at the same SEC.NO';
      svg.querySelector('g.difference text[data-axis="y"]').textContent = 'd' + name + ' (unit-free)';
      sec.setAttribute('data-difference', name);
    }
    if (quantity && diffArea) {
      quantity.addEventListener('change', function () { drawDifferences(+quantity.value); });
    }

    sec.querySelector('button.zoom-apply').addEventListener('click', function () { zoom(+loBox.value, +hiBox.value); });
    sec.querySelector('button.zoom-reset').addEventListener('click', function () { zoom(full0[0], full0[1]); });
    svg.addEventListener('dblclick', function () { zoom(full0[0], full0[1]); });

    // Dragging across the frame picks the range to zoom to.
    function svgX(e) {
      var p = svg.createSVGPoint();
      p.x = e.clientX; p.y = e.clientY;
      return p.matrixTransform(svg.getScreenCTM().inverse()).x;
    }
    var from = null, band = null;
    svg.addEventListener('mousedown', function (e) {
      var x = svgX(e);
      if (x < x0 || x > x0 + w || e.target.classList.contains('section')) return;
      from = x;
      band = svgEl('rect', {'class': 'drag', y: top, height: h, x: x, width: 0});
      svg.appendChild(band);
    });
    svg.addEventListener('mousemove', function (e) {
      if (from === null) return;
      var x = Math.max(x0, Math.min(x0 + w, svgX(e)));
      band.setAttribute('x', Math.min(from, x)); band.setAttribute('width', Math.abs(x - from));
    });
    window.addEventListener('mouseup', function (e) {
      if (from === null) return;
      var x = Math.max(x0, Math.min(x0 + w, svgX(e)));
      svg.removeChild(band);
      if (Math.abs(x - from) > 4) zoom(dist(Math.min(from, x)), dist(Math.max(from, x)));
      from = null;
    });

    each(svg.querySelectorAll('g.legend-series'), function (item) {
      item.addEventListener('click', function () {
        var s = item.getAttribute('data-series');
        var off = !item.classList.contains('off');
        item.classList.toggle('off', off);
        each(svg.querySelectorAll('g.series[data-series="' + s + '"], rect.rejected-band[data-series="' + s + '"]'), function (el) {
          if (off) el.setAttribute('display', 'none'); else el.removeAttribute('display');
        });
      });
    });

    each(svg.querySelectorAll('circle.section'), function (c) {
      var s = c.getAttribute('data-series'), r = c.getAttribute('data-row');
      c.addEventListener('mouseover', function () {
        var tr = rowOf(s, r);
        only('hover', tr, sec);
        only('hover', c, svg);
        tell(tr);
      });
      c.addEventListener('click', function () {
        if (s !== shown) show(s);
        var tr = rowOf(s, r);
        only('picked', tr, sec);
        only('picked', c, svg);
        pickLine(c.getAttribute('data-dist'));
        tell(tr);
        if (tr && tr.scrollIntoView) tr.scrollIntoView({block: 'nearest'});
      });
    });

    fit();
    window.addEventListener('resize', fit);
  });
})();
