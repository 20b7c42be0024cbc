/*
 * Holds the report page's client-side JavaScript as one C++ string. When it runs, it unpacks the
 * JSON trees into parallel arrays indexed by post-order node number: species first, then genes,
 * whose placements index species, then domains, whose placements are resolved against the gene
 * trees' node counts. A union-find over the gene trees then forms the families. drawFamily
 * computes a family's layout and returns SVG text with its size; showFamily inserts that, attaches
 * zoom and drag through fit, and refreshes legend and table. The species tree must be drawn before
 * its click handler is attached, because the handler looks up the finished SVG.
 */
#pragma once
// The page's script. It reads the run's data from the hidden element
// #trirec-data (see HtmlPageData.h), lists the families (gene trees joined
// by the domain trees that name them), and draws a family's nested view
// only when it is shown: the species tree as tubes, each gene tree inside
// them at its nodes' species placements, each domain tree as a thin line of
// its own colour inside its genes' branches. It also fills the event table
// with the shown family's rows, answers the search box, shows a node's
// report line on hover or tap, and zooms and pans the view. Once it has
// run, the root element carries data-trirec-script="ok" and data-render-ms.
// With "#all" in the address, every family is drawn, one after the other,
// and the table holds every row: for printing and for tests.
//
// The script sits in CDATA so that the page stays well-formed XML; it must
// never hold the CDATA end.

namespace trirec {

// The raw string ends at the first closing parenthesis followed by js and a double quote, so the
// script must not contain that sequence; backslashes reach the browser unchanged, leaving escapes
// such as \n to JavaScript. The script runs at once and uses elements found by id without null
// checks, so they must precede it in the page. Children must be numbered before parents, as decode
// and the layout loops rely on it. For example, the codes "aa1" give leaves 0 and 1; node 2, a
// speciation in a gene tree, pops 1 as right child, then 0 as left, and first[2] becomes 0.
inline constexpr const char* kPageScript = R"js(//<![CDATA[
(function () {
  'use strict';
  var root = document.documentElement;
  var data = JSON.parse(document.getElementById('trirec-data').textContent);
  var info = document.getElementById('info');
  var GENE_WORDS = ['Leaf', 'Speciation', 'Gene duplication'];
  var DOMAIN_WORDS = ['Leaf', 'Co-divergence', 'Domain duplication',
    'Intra-gene-tree domain transfer', 'Inter-gene-tree domain transfer'];
  var GENE_TOKENS = ['leaf', 'speciation', 'gene-duplication'];
  var DOMAIN_TOKENS = ['leaf', 'co-divergence', 'duplication', 'intra-transfer', 'inter-transfer'];
  var PALETTE = ['#d62728', '#1f77b4', '#2ca02c', '#9467bd', '#ff7f0e', '#17becf',
    '#e377c2', '#8c564b', '#bcbd22', '#393b79', '#7f7f7f', '#637939'];

  function esc(text) {
    return String(text).replace(/[&<>"']/g, function (c) {
      return c === '&' ? '&amp;' : c === '<' ? '&lt;' : c === '>' ? '&gt;' :
        c === '"' ? '&quot;' : '&#39;';
    });
  }
  function colour(d) {
    if (d < PALETTE.length) return PALETTE[d];
    var hue = Math.floor(d * 1375 / 10) % 360;
    return 'hsl(' + hue + ',75%,' + (d % 2 === 0 ? 38 : 48) + '%)';
  }
  function num(v) { return String(Math.round(v * 10) / 10); }
  function sparse(list, into) {
    if (!list) return;
    for (var i = 0; i + 1 < list.length; i += 2) into(list[i], list[i + 1]);
  }

  // A tree of the data with its links, labels, keys and losses; first[v]
  // is the smallest post-order number in v's subtree, so u is an ancestor
  // of v (or v) exactly when first[u] <= v <= u.
  function decode(t, letter) {
    var n = t.s.length, i;
    var tree = { name: t.q || t.n, short: t.n, n: n, ev: [], leaf: [], par: [], lc: [], rc: [], label: [],
      key: [], loss: [], first: [], depth: [], support: t.u || null, count: t.c || '' };
    for (i = 0; i < n; ++i) {
      var c = t.s.charCodeAt(i);
      tree.leaf.push(c >= 97);
      tree.ev.push(c >= 97 ? c - 97 : c - 48);
      tree.par.push(-1); tree.lc.push(-1); tree.rc.push(-1); tree.loss.push(0);
      tree.key.push(t.K ? t.K[i] : t.k + i);
    }
    if (t.P) {
      for (i = 0; i < n; ++i) {
        tree.par[i] = t.P[i]; tree.lc[i] = t.lc[i]; tree.rc[i] = t.rc[i];
        tree.leaf[i] = t.lc[i] < 0;
      }
    } else {
      var open = [];
      for (i = 0; i < n; ++i) {
        if (!tree.leaf[i]) {
          var r = open.pop(), l = open.pop();
          tree.lc[i] = l; tree.rc[i] = r; tree.par[l] = i; tree.par[r] = i;
        }
        open.push(i);
      }
    }
    var leaves = 0;
    for (i = 0; i < n; ++i) {
      if (tree.leaf[i]) {
        tree.label.push(t.l[leaves++]);
        tree.first.push(i);
      } else {
        var a = tree.lc[i], b = tree.rc[i];
        var valid = a >= 0 && a < n && b >= 0 && b < n;
        tree.label.push(valid ? letter + tree.key[i] + '_' + tree.key[a] + '_' + tree.key[b] : '');
        tree.first.push(a >= 0 && a < i ? tree.first[a] : i);
      }
    }
    sparse(t.x, function (i, v) { tree.label[i] = v; });
    sparse(t.o, function (i, v) { tree.loss[i] = v; });
    for (i = n - 1; i >= 0; --i) {
      var p = tree.par[i];
      tree.depth[i] = p > i && p < n ? tree.depth[p] + 1 : 0;
    }
    tree.root = n - 1;
    return tree;
  }
  function isAbove(tree, u, v) {
    return u >= 0 && v >= 0 && tree.first[u] <= v && v <= u;
  }

  var species = decode(data.species, 'S');
  var genes = data.genes.map(function (t) {
    var g = decode(t, 'G');
    g.pl = t.p;
    g.lift = g.pl.map(function () { return 0; });
    sparse(t.f, function (i, v) { g.lift[i] = v; });
    g.spName = g.pl.map(function (s, i) {
      return g.leaf[i] && s >= 0 ? species.label[s] : '';
    });
    sparse(t.y, function (i, v) { g.spName[i] = v; });
    return g;
  });
  var domains = data.domains.map(function (t) {
    var d = decode(t, 'D');
    var starts = [], at = 0;
    t.g.forEach(function (g) { starts.push(at); at += genes[g].n; });
    function ref(x) {
      if (x < 0) return null;
      var k = starts.length - 1;
      while (k > 0 && starts[k] > x) --k;
      return { tree: t.g[k], node: x - starts[k] };
    }
    d.genesNamed = t.g;
    d.pl = t.p.map(ref);
    d.rcp = d.pl.map(function () { return null; });
    sparse(t.r, function (i, v) { d.rcp[i] = ref(v); });
    return d;
  });

  function geneRef(r) {
    return r ? genes[r.tree].label[r.node] + ' ' + genes[r.tree].name : '';
  }
  function isTransfer(ev) { return ev === 3 || ev === 4; }
  function geneLine(g, i) {
    var t = genes[g], s = t.pl[i];
    var line = t.label[i] + ': ' + (GENE_WORDS[t.ev[i]] || '') + ', Mapping -> ' +
      (s >= 0 ? species.label[s] : '');
    var lift = t.lift[i];
    if (lift) line += '\nlifted ' + lift + (lift === 1 ? ' species level' : ' species levels') +
      ' by a domain transfer';
    return line;
  }
  function domainLine(d, i) {
    var t = domains[d];
    var line = t.label[i] + ': ' + (DOMAIN_WORDS[t.ev[i]] || '') + ', Mapping -> ' + geneRef(t.pl[i]);
    if (isTransfer(t.ev[i])) line += ', Recipient -> ' + geneRef(t.rcp[i]);
    return line;
  }

  // Families: gene trees joined when one domain tree names both.
  var family = genes.map(function (g, i) { return i; });
  function find(x) { while (family[x] !== x) { family[x] = family[family[x]]; x = family[x]; } return x; }
  domains.forEach(function (d) {
    for (var k = 1; k < d.genesNamed.length; ++k) {
      var a = find(d.genesNamed[0]), b = find(d.genesNamed[k]);
      if (a !== b) family[Math.max(a, b)] = Math.min(a, b);
    }
  });
  var families = [], familyOfGene = [];
  genes.forEach(function (g, i) {
    var f = find(i);
    if (f === i) { familyOfGene[i] = families.length; families.push({ genes: [], domains: [], nodes: 0 }); }
    familyOfGene[i] = familyOfGene[f];
    families[familyOfGene[i]].genes.push(i);
    families[familyOfGene[i]].nodes += g.n;
  });
  var familyOfDomain = domains.map(function (d, i) {
    if (!d.genesNamed.length) return -1;
    var f = families[familyOfGene[d.genesNamed[0]]];
    f.domains.push(i);
    f.nodes += d.n;
    return familyOfGene[d.genesNamed[0]];
  });
  families.forEach(function (f) {
    f.name = f.genes.map(function (g) { return genes[g].short; }).join(', ');
    f.species = {};
    f.genes.forEach(function (g) { genes[g].pl.forEach(function (s) { f.species[s] = true; }); });
  });

  // ---- The nested view of one family ---------------------------------
  var LANE = 16, PAD = 5, GAP = 8, STUB = 30, MARGIN = 12, CHAR = 6.6, SLOT = 10;

  function drawFamily(fi) {
    var fam = families[fi];
    var S = species, nd = fam.domains.length;
    var lane = Math.max(LANE, 5 * (nd + 1));
    var laneItems = [];  // per species node: lineages at the end of its branch
    for (var b = 0; b < S.n; ++b) laneItems.push([]);
    var G = fam.genes.map(function (gi, q) {
      var t = genes[gi], n = t.n, info = { t: t, gi: gi, sp: [], path: [], ys: [], x: [], y: [],
        pts: [], minLeaf: [], dupH: [] }, i, leaves = 0;
      for (i = 0; i < n; ++i) {
        var s = t.pl[i];
        info.sp.push(s >= 0 && s < S.n ? s : S.root);
        info.minLeaf.push(t.leaf[i] ? leaves++ : info.minLeaf[t.lc[i]]);
      }
      for (i = 0; i < n; ++i) {
        var sc = info.sp[i], p = t.par[i], top = sc;
        if (p >= 0 && p < n) {
          var sp = info.sp[p];
          if (t.ev[p] === 1) {
            if (isAbove(S, S.lc[sp], sc)) top = S.lc[sp];
            else if (isAbove(S, S.rc[sp], sc)) top = S.rc[sp];
          } else if (isAbove(S, sp, sc)) top = sp;
        }
        var path = [sc];
        while (path[0] !== top && S.par[path[0]] >= 0) path.unshift(S.par[path[0]]);
        info.path.push(path);
        info.ys.push([]);
        var dup = !t.leaf[i] && t.ev[i] === 2;
        for (var k = 0; k < path.length; ++k) {
          if (k === path.length - 1 && dup) break;
          laneItems[path[k]].push({ q: q, i: i, k: k, order: q * 1e7 + info.minLeaf[i] });
        }
      }
      return info;
    });
    // Tubes: species leaves stacked, inner nodes centred on their children.
    var top = [], height = [], centre = [], X = [], X0 = [], cursor = MARGIN + 14;
    var maxDepth = 0, i, q;
    for (b = 0; b < S.n; ++b) {
      laneItems[b].sort(function (u, v) { return u.order - v.order; });
      height.push(Math.max(1, laneItems[b].length) * lane + 2 * PAD);
      maxDepth = Math.max(maxDepth, S.depth[b]);
    }
    // Gene duplications nest inside their branch: the deepest chain sets
    // the room a level needs.
    var maxDup = 0, dupMax = S.label.map(function () { return 0; });
    G.forEach(function (g) {
      for (var i = 0; i < g.t.n; ++i) {
        var h = 0;
        if (!g.t.leaf[i] && g.t.ev[i] === 2) {
          [g.t.lc[i], g.t.rc[i]].forEach(function (c) {
            if (!g.t.leaf[c] && g.t.ev[c] === 2 && g.sp[c] === g.sp[i]) h = Math.max(h, g.dupH[c] + 1);
          });
          dupMax[g.sp[i]] = Math.max(dupMax[g.sp[i]], h);
          maxDup = Math.max(maxDup, h + 1);
        }
        g.dupH.push(h);
      }
    });
    var level = Math.max(90, 26 * (maxDup + 1));
    for (b = 0; b < S.n; ++b) {
      if (S.leaf[b]) {
        top[b] = cursor; cursor += height[b] + GAP;
        centre[b] = top[b] + height[b] / 2;
      } else {
        centre[b] = (centre[S.lc[b]] + centre[S.rc[b]]) / 2;
        top[b] = centre[b] - height[b] / 2;
      }
    }
    var stub = Math.max(STUB, level * 0.6, 26 * (dupMax[S.root] + 2));
    var xEnd = MARGIN + stub + (maxDepth + 1) * level;
    for (b = S.n - 1; b >= 0; --b) {
      var p = S.par[b];
      X0[b] = p >= 0 ? X[p] : MARGIN;
      X[b] = S.leaf[b] ? xEnd : MARGIN + stub + S.depth[b] * level;
    }
    laneItems.forEach(function (items, b) {
      items.forEach(function (it, rank) {
        G[it.q].ys[it.i][it.k] = top[b] + PAD + (rank + 0.5) * lane;
      });
    });
    // Gene nodes, children first.
    G.forEach(function (g) {
      var t = g.t;
      for (var i = 0; i < t.n; ++i) {
        var s = g.sp[i], last = g.path[i].length - 1;
        if (t.leaf[i] || t.ev[i] !== 2) {
          g.x[i] = X[s]; g.y[i] = g.ys[i][last];
        } else {
          var span = X[s] - X0[s];
          g.x[i] = X[s] - (g.dupH[i] + 1) * span / (dupMax[s] + 2);
          var ys = [t.lc[i], t.rc[i]].map(function (c) {
            return g.path[c][0] === s && g.ys[c][0] !== undefined ? g.ys[c][0] : g.y[c];
          });
          g.y[i] = (ys[0] + ys[1]) / 2;
          g.ys[i][last] = g.y[i];
        }
      }
      for (i = 0; i < t.n; ++i) {
        var path = g.path[i], p = t.par[i], pts = [];
        var x = p >= 0 ? g.x[p] : X0[path[0]] + 4, y = p >= 0 ? g.y[p] : g.ys[i][0];
        pts.push([x, y]);
        for (var k = 0; k < path.length; ++k) {
          var yk = g.ys[i][k];
          if (yk !== y) pts.push([x, yk]);
          y = yk;
          x = k < path.length - 1 ? X[path[k]] : g.x[i];
          pts.push([x, y]);
        }
        g.pts.push(pts);
      }
    });

    var out = { tubes: [], genes: [], marks: [], labels: [], domains: [], arrows: [], losses: [] };
    function d3(pts) {
      var s = 'M' + num(pts[0][0]) + ' ' + num(pts[0][1]);
      for (var k = 1; k < pts.length; ++k) s += 'L' + num(pts[k][0]) + ' ' + num(pts[k][1]);
      return s;
    }
    function title(text) { return '<title>' + esc(text) + '</title>'; }
    function lossMark(list, ofLevel, tree, index, x, y, towards, dx) {
      var ex = x + dx, ey = y + towards;
      list.push('<path class="loss-stub" d="M' + num(x) + ' ' + num(y) + 'L' + num(x) + ' ' + num(ey) +
        'L' + num(ex) + ' ' + num(ey) + '"/><path class="loss ' + ofLevel + '" data-level="loss" data-of="' +
        ofLevel + '" data-tree="' + tree + '" data-index="' + index + '" d="M' + num(ex - 4) + ' ' +
        num(ey - 4) + 'l8 8m0 -8l-8 8">' + title(ofLevel === 'gene' ? genes[tree].label[index] +
        ' ' + genes[tree].name + ': a gene lineage lost' : domains[tree].label[index] + ' ' +
        domains[tree].name + ': a domain lineage lost') + '</path>');
    }
    // Losses of a node, as many as the report charges it: the drawn stubs,
    // then any the paths do not show, beside the node.
    function settleLosses(list, stubs, ofLevel, tree, index, want, x, y) {
      for (var k = 0; k < stubs.length && k < want; ++k) {
        var s = stubs[k];
        lossMark(list, ofLevel, tree, index, s[0], s[1], s[2], s[3]);
      }
      for (k = stubs.length; k < want; ++k) lossMark(list, ofLevel, tree, index, x, y, 9 + 4 * (k - stubs.length), -10);
    }

    // Tubes.
    for (b = 0; b < S.n; ++b) {
      out.tubes.push('<rect class="tube" x="' + num(X0[b]) + '" y="' + num(top[b]) + '" width="' +
        num(Math.max(1, X[b] - X0[b])) + '" height="' + num(height[b]) + '" rx="6"/>');
      if (!S.leaf[b]) {
        var lo = Math.min(top[S.lc[b]], top[b]), hi = Math.max(top[S.rc[b]] + height[S.rc[b]], top[b] + height[b]);
        out.tubes.push('<rect class="tube" x="' + num(X[b] - 6) + '" y="' + num(lo) + '" width="12" height="' +
          num(hi - lo) + '" rx="6"/>');
        out.labels.push('<text class="inner-label species-label" x="' + num(X[b] - 4) + '" y="' + num(top[b] - 3) +
          '">' + esc(S.label[b]) + '</text>');
      }
    }
    var mostSlots = 0, perLeaf = {};
    fam.domains.forEach(function (di) {
      var t = domains[di];
      for (var i = 0; i < t.n; ++i) {
        var r = t.pl[i];
        if (!t.leaf[i] || !r || !genes[r.tree].leaf[r.node]) continue;
        var k = r.tree + '/' + r.node;
        perLeaf[k] = (perLeaf[k] || 0) + 1;
        mostSlots = Math.max(mostSlots, perLeaf[k]);
      }
    });
    var speciesColumn = xEnd + 14 + SLOT * mostSlots, longestSpecies = 0;
    for (b = 0; b < S.n; ++b) {
      if (S.leaf[b]) longestSpecies = Math.max(longestSpecies, Math.min(28, Array.from(S.label[b]).length));
    }
    var geneColumn = speciesColumn + longestSpecies * CHAR + 16, longestGene = 0;
    for (b = 0; b < S.n; ++b) {
      if (!S.leaf[b]) continue;
      out.labels.push('<text class="species-name" x="' + num(speciesColumn) + '" y="' +
        num(centre[b] + 4) + '">' + (shorten(S.label[b], 28) !== S.label[b] ? title(S.label[b]) : '') +
        esc(shorten(S.label[b], 28)) + '</text>');
    }

    // Gene trees: tubes' contents.
    var leafText = [];  // per family gene tree: node -> domain leaf names there
    G.forEach(function (g, q) {
      var t = g.t, gi = g.gi;
      leafText.push({});
      for (var i = 0; i < t.n; ++i) {
        out.genes.push('<path class="gene-edge" d="' + d3(g.pts[i]) + '"/>');
        var stubs = [], path = g.path[i], p = t.par[i];
        for (var k = 0; k + 1 < path.length; ++k) {
          var at = path[k], next = path[k + 1];
          var sib = S.lc[at] === next ? S.rc[at] : S.lc[at];
          if (sib < 0) continue;
          var y = g.ys[i][k], dir = centre[sib] > y ? 1 : -1;
          stubs.push([X[at], y, dir * Math.min(Math.abs(centre[sib] - y), lane * 0.9), 14]);
        }
        if (p >= 0) (g.stubs = g.stubs || {})[p] = (g.stubs[p] || []).concat(stubs);
      }
      for (i = 0; i < t.n; ++i) {
        settleLosses(out.losses, (g.stubs && g.stubs[i]) || [], 'gene', gi, i, t.loss[i], g.x[i], g.y[i]);
        var cls = 'node gene ' + (GENE_TOKENS[t.ev[i]] || '') + (t.lift[i] ? ' lifted' : '');
        var attrs = ' class="' + cls + '" data-level="gene" data-tree="' + gi + '" data-index="' + i +
          '" data-label="' + esc(t.label[i]) + '"' + (t.lift[i] ? ' data-lifted="' + t.lift[i] + '"' : '');
        var x = g.x[i], y = g.y[i];
        if (t.lift[i]) out.marks.push('<circle class="lift" cx="' + num(x) + '" cy="' + num(y) + '" r="9"/>');
        if (!t.leaf[i] && t.ev[i] === 2) {
          out.marks.push('<rect' + attrs + ' x="' + num(x - 5) + '" y="' + num(y - 5) +
            '" width="10" height="10">' + title(geneLine(gi, i)) + '</rect>');
        } else {
          out.marks.push('<circle' + attrs + ' cx="' + num(x) + '" cy="' + num(y) + '" r="' +
            (t.leaf[i] ? 4 : 5) + '">' + title(geneLine(gi, i)) + '</circle>');
        }
        if (!t.leaf[i]) {
          out.labels.push('<text class="inner-label" x="' + num(x + 6) + '" y="' + num(y - 6) + '">' +
            esc(t.label[i]) + '</text>');
        }
      }
    });

    // Domain trees, each at its own offset within its genes' lanes; a
    // domain leaf sits on the leader right of its gene leaf, one slot each.
    var gq = {}, slots = {};
    G.forEach(function (g, q) { gq[g.gi] = q; });
    fam.domains.forEach(function (di, k) {
      // Off the gene line, below and above it in turn, 3 px and more apart.
      var spacing = Math.max(3, (lane / 2 - 4) / Math.max(1, Math.ceil(nd / 2) - 1));
      var t = domains[di], n = t.n, base = (k % 2 === 0 ? 1 : -1) * (3 + Math.floor(k / 2) * spacing);
      var spread = 1.5, step = 1.5;
      var col = colour(di), lo = [], moved = [], ddH = [], x = [], y = [], i;
      function host(i) { var r = t.pl[i]; return r && gq[r.tree] !== undefined ? r : null; }
      function geneAt(r) { return G[gq[r.tree]]; }
      function isStacked(ev) { return ev === 2 || ev === 3 || ev === 4; }
      // The child of a transfer that goes to the recipient.
      for (i = 0; i < n; ++i) moved.push(false);
      for (i = 0; i < n; ++i) {
        if (!isTransfer(t.ev[i]) || t.leaf[i] || !t.rcp[i]) continue;
        var r = t.rcp[i];
        for (var c of [t.lc[i], t.rc[i]]) {
          var h = host(c);
          if (h && h.tree === r.tree && isAbove(genes[r.tree], r.node, h.node)) { moved[c] = true; break; }
        }
      }
      for (i = n - 1; i >= 0; --i) {
        var p = t.par[i];
        if (p < 0 || p >= n) lo[i] = base;
        else if (t.ev[p] === 2) lo[i] = Math.max(base - spread, Math.min(base + spread, lo[p] + (t.lc[p] === i ? -step : step)));
        else if (isTransfer(t.ev[p])) lo[i] = moved[i] ? base : lo[p];
        else lo[i] = base;
      }
      var hostMax = {};
      for (i = 0; i < n; ++i) {
        ddH.push(0);
        if (t.leaf[i] || !isStacked(t.ev[i])) continue;
        var hi = host(i);
        [t.lc[i], t.rc[i]].forEach(function (c) {
          var hc = host(c);
          if (!moved[c] && !t.leaf[c] && isStacked(t.ev[c]) && hc && hi && hc.tree === hi.tree && hc.node === hi.node) {
            ddH[i] = Math.max(ddH[i], ddH[c] + 1);
          }
        });
        if (hi) { var key = hi.tree + '/' + hi.node; hostMax[key] = Math.max(hostMax[key] || 0, ddH[i]); }
      }
      function segment(r) {
        var pts = geneAt(r).pts[r.node], a = pts[pts.length - 2] || pts[0], z = pts[pts.length - 1];
        return [a[0], z[0], z[1]];
      }
      for (i = 0; i < n; ++i) {
        var r2 = host(i);
        if (!r2) { x.push(MARGIN + 6 + 10 * (i % 10)); y.push(MARGIN); continue; }
        var g = geneAt(r2), gx = g.x[r2.node], gy = g.y[r2.node];
        if (t.leaf[i] && g.t.leaf[r2.node]) {
          var slotKey = r2.tree + '/' + r2.node;
          slots[slotKey] = (slots[slotKey] || 0) + 1;
          x.push(gx + SLOT * slots[slotKey]);
        } else if (!t.leaf[i] && isStacked(t.ev[i])) {
          var seg = segment(r2), room = Math.max(0, seg[1] - seg[0]);
          var st = Math.min(11, room / ((hostMax[r2.tree + '/' + r2.node] || 0) + 2));
          x.push(gx - (ddH[i] + 1) * st);
        } else x.push(gx);
        y.push(gy + lo[i]);
      }
      var edges = [], stubs = {};
      // A transfer's arrow ends on the recipient's mark, where the moved
      // lineage starts.
      function arrowEnd(r) {
        var g = geneAt(r);
        return [g.x[r.node] - 6, g.y[r.node]];
      }
      for (i = 0; i < n; ++i) {
        var u = t.par[i];
        if (u < 0 || u >= n) continue;
        var hv = host(i), hu = moved[i] ? t.rcp[u] : host(u);
        if (!hv || !hu || gq[hu.tree] === undefined || hv.tree !== hu.tree ||
            !isAbove(genes[hv.tree], hu.node, hv.node)) {
          edges.push([[x[u], y[u]], [x[i], y[i]]]);
          continue;
        }
        var gt = geneAt(hv), tree = gt.t, off = lo[i];
        var chain = [];
        for (var h = hv.node; h !== hu.node; h = tree.par[h]) chain.unshift(h);
        var start = moved[i] ? arrowEnd(hu) : [x[u], y[u]];
        var pts = [start, [start[0], gt.y[hu.node] + off]];
        if (chain.length || t.leaf[i] || !isStacked(t.ev[i])) pts.push([gt.x[hu.node], gt.y[hu.node] + off]);
        var from = hu.node;
        chain.forEach(function (h, j) {
          var skip = j === 0 && !moved[i] && !t.leaf[u] && t.ev[u] === 1;
          var sib = tree.lc[from] === h ? tree.rc[from] : tree.lc[from];
          if (!skip && sib >= 0) {
            var sp = gt.pts[sib], second = sp[1] || sp[0];
            (stubs[u] = stubs[u] || []).push([gt.x[from], gt.y[from] + off, second[1] - gt.y[from], 12]);
          }
          gt.pts[h].slice(1).forEach(function (pt) { pts.push([pt[0], pt[1] + off]); });
          from = h;
        });
        if (!t.leaf[i] && isStacked(t.ev[i])) {
          if (chain.length) pts[pts.length - 1] = [x[i], y[i]];
          else pts.push([x[i], y[i]]);
        } else if (t.leaf[i]) {
          pts.push([x[i], y[i]]);
        }
        edges.push(pts);
      }
      var g0 = [];
      edges.forEach(function (pts) {
        g0.push('<path class="domain-edge" data-domain="' + di + '" stroke="' + col + '" d="' + d3(pts) + '"/>');
      });
      var marks = [], losses = [];
      for (i = 0; i < n; ++i) {
        var hr = host(i), lx = x[i], ly = y[i];
        settleLosses(losses, stubs[i] || [], 'domain', di, i, t.loss[i], lx, ly);
        var attrs = ' class="node domain ' + (DOMAIN_TOKENS[t.ev[i]] || '') + '" data-level="domain" data-tree="' +
          di + '" data-index="' + i + '" data-label="' + esc(t.label[i]) + '" data-domain="' + di +
          '" fill="' + col + '"';
        var tt = title(domainLine(di, i));
        if (t.ev[i] === 2) {
          marks.push('<rect' + attrs + ' x="' + num(lx - 4.5) + '" y="' + num(ly - 4.5) + '" width="9" height="9">' + tt + '</rect>');
        } else if (isTransfer(t.ev[i])) {
          marks.push('<polygon' + attrs + ' points="' + num(lx) + ',' + num(ly - 6) + ' ' + num(lx + 6) + ',' + num(ly) +
            ' ' + num(lx) + ',' + num(ly + 6) + ' ' + num(lx - 6) + ',' + num(ly) + '">' + tt + '</polygon>');
          if (t.rcp[i] && gq[t.rcp[i].tree] !== undefined) {
            var e = arrowEnd(t.rcp[i]);
            // Bulging left, never past the view's left edge.
            var bend = Math.min(120, Math.max(24, Math.abs(e[1] - ly) / 4));
            out.arrows.push('<path class="transfer ' + (t.ev[i] === 4 ? 'inter' : 'intra') +
              '" data-level="transfer" data-tree="' + di + '" data-index="' + i + '" data-label="' + esc(t.label[i]) +
              '" data-domain="' + di + '" data-recipient-tree="' + t.rcp[i].tree + '" data-recipient-index="' +
              t.rcp[i].node + '" stroke="' + col + '" marker-end="url(#arrow-' + fi + '-' + di + ')" d="M' +
              num(lx) + ' ' + num(ly) + 'C' + num(Math.max(2, lx - bend)) + ' ' + num(ly) + ' ' +
              num(Math.max(2, e[0] - bend)) + ' ' + num(e[1]) +
              ' ' + num(e[0]) + ' ' + num(e[1]) + '">' + tt + '</path>');
          }
        } else {
          marks.push('<circle' + attrs + ' cx="' + num(lx) + '" cy="' + num(ly) + '" r="4">' + tt + '</circle>');
        }
        if (!t.leaf[i]) {
          marks.push('<text class="inner-label" data-domain="' + di + '" fill="' + col + '" x="' + num(lx + 5) +
            '" y="' + num(ly + 11) + '">' + esc(t.label[i]) + '</text>');
        } else if (hr) {
          var lt = leafText[gq[hr.tree]];
          (lt[hr.node] = lt[hr.node] || []).push('<tspan fill="' + col + '" data-domain="' + di + '"> ' +
            esc(t.label[i]) + '</tspan>');
        }
      }
      out.domains.push('<g class="domain-tree" data-domain="' + di + '" style="color:' + col + '">' + g0.join('') + losses.join('') +
        marks.join('') + '</g>');
    });

    // Gene leaf names, with the domain leaves on them in their colours.
    G.forEach(function (g, q) {
      for (var i = 0; i < g.t.n; ++i) {
        if (!g.t.leaf[i]) continue;
        var extra = leafText[q][i] || [];
        longestGene = Math.max(longestGene, g.t.label[i].length + 2 + extra.length * 8);
        out.labels.push('<text class="leaf-name" x="' + num(geneColumn) + '" y="' + num(g.y[i] + 4) + '">' +
          esc(g.t.label[i]) + extra.join('') + '</text>');
        out.genes.push('<path class="leader" d="M' + num(g.x[i] + 6) + ' ' + num(g.y[i]) + 'H' +
          num(geneColumn - 3) + '"/>');
      }
    });
    var width = geneColumn + Math.min(60, longestGene) * CHAR + MARGIN, heightAll = cursor + MARGIN;
    var defs = '<defs>' + fam.domains.map(function (di) {
      return '<marker id="arrow-' + fi + '-' + di + '" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="5" ' +
        'markerHeight="5" orient="auto"><path d="M0 0L10 5L0 10z" fill="' + colour(di) + '"/></marker>';
    }).join('') + '</defs>';
    return { width: width, height: heightAll, svg: '<svg class="tree nested" xmlns="http://www.w3.org/2000/svg" data-family="' + fi +
      '" viewBox="0 0 ' + num(width) + ' ' + num(heightAll) + '" preserveAspectRatio="xMinYMin meet">' + defs +
      '<text class="panel-title" x="' + MARGIN + '" y="' + (MARGIN + 2) + '">' + esc(fam.name) + '</text>' +
      '<g class="tubes">' + out.tubes.join('') + '</g><g class="genes">' + out.genes.join('') + '</g>' +
      '<g class="gene-losses">' + out.losses.join('') + '</g>' + out.domains.join('') +
      '<g class="gene-marks">' + out.marks.join('') + '</g><g class="transfers">' + out.arrows.join('') +
      '</g><g class="labels">' + out.labels.join('') + '</g></svg>' };
  }

  // ---- The overview's species tree -----------------------------------
  // A cladogram, root on the left, one 24 px row per leaf; above each
  // branch the gene duplications and losses on it ("D2 L1"), below it the
  // domain duplications and transfers on gene nodes there ("d1 t2").
  function plural(n, one, many) { return n + ' ' + (n === 1 ? one : many); }
  function shorten(text, most) {
    var chars = Array.from(text);
    return chars.length <= most ? text : chars.slice(0, most - 1).join('') + '\u2026';
  }
  function drawSpeciesTree() {
    var S = species, n = S.n, row = 24, left = 48, top = 12, stub = 40, counts = [], i;
    for (i = 0; i < n; ++i) counts.push([0, 0, 0, 0]);
    var bc = data.species.bc || [];
    for (i = 0; i + 4 < bc.length; i += 5) counts[bc[i]] = bc.slice(i + 1, i + 5);
    var maxDepth = 0, longest = 0, leaves = 0, x = [], y = [];
    for (i = 0; i < n; ++i) maxDepth = Math.max(maxDepth, S.depth[i]);
    var level = maxDepth ? Math.min(72, Math.max(18, 640 / maxDepth)) : 72;
    for (i = 0; i < n; ++i) {
      x.push(left + S.depth[i] * level);
      if (S.leaf[i] || S.lc[i] < 0 || S.lc[i] >= i || S.rc[i] < 0 || S.rc[i] >= i) {
        y.push(top + (leaves++ + 0.5) * row);
        longest = Math.max(longest, Math.min(28, Array.from(S.label[i]).length));
      } else {
        y.push((y[S.lc[i]] + y[S.rc[i]]) / 2);
      }
    }
    function sentence(i) {
      var c = counts[i];
      return S.label[i] + ': ' + plural(c[0], 'gene duplication', 'gene duplications') + ' and ' +
        plural(c[1], 'gene loss', 'gene losses') + ' on the branch above; ' +
        plural(c[2], 'domain duplication', 'domain duplications') + ' and ' +
        plural(c[3], 'domain transfer', 'domain transfers') + ' from it';
    }
    function figures(a, la, b, lb) {
      return [a ? la + a : '', b ? lb + b : ''].filter(function (t) { return t; }).join(' ');
    }
    var edges = [], marks = [];
    for (i = 0; i < n; ++i) {
      var p = S.par[i], parented = p > i && p < n;
      var px = parented ? x[p] : x[i] - stub, py = parented ? y[p] : y[i];
      edges.push('<path class="edge branch" data-index="' + i + '" d="M' + num(px) + ' ' + num(py) + 'V' + num(y[i]) +
        'H' + num(x[i]) + '"/>');
      var c = counts[i], mid = num((px + x[i]) / 2), gene = figures(c[0], 'D', c[1], 'L'),
        dom = figures(c[2], 'd', c[3], 't');
      if (gene) edges.push('<text class="branch-count" data-index="' + i + '" x="' + mid + '" y="' + num(y[i] - 3) + '"><title>' +
        esc(sentence(i)) + '</title>' + gene + '</text>');
      if (dom) edges.push('<text class="branch-count domain" data-index="' + i + '" x="' + mid + '" y="' + num(y[i] + 11) + '"><title>' +
        esc(sentence(i)) + '</title>' + dom + '</text>');
      marks.push('<circle class="node species' + (S.leaf[i] ? ' leaf' : '') + (i === S.root ? ' root' : '') +
        '" data-level="species" data-tree="0" data-index="' + i + '" data-label="' + esc(S.label[i]) + '" cx="' +
        num(x[i]) + '" cy="' + num(y[i]) + '" r="4"><title>' + esc(sentence(i)) + '</title></circle>');
      if (S.leaf[i]) {
        var shown = shorten(S.label[i], 28);
        marks.push('<text class="leaf-name" x="' + num(x[i] + 7) + '" y="' + num(y[i] + 4) + '">' +
          (shown !== S.label[i] ? '<title>' + esc(S.label[i]) + '</title>' : '') + esc(shown) + '</text>');
      }
    }
    var width = left + maxDepth * level + 7 + longest * CHAR + 8, height = top + leaves * row + 8;
    document.getElementById('species-tree').innerHTML = '<svg class="tree species-tree" ' +
      'xmlns="http://www.w3.org/2000/svg" width="' + num(width) + '" height="' + num(height) + '" viewBox="0 0 ' +
      num(width) + ' ' + num(height) + '">' + edges.join('') + marks.join('') + '</svg>';
  }
  drawSpeciesTree();

  // ---- Showing, zooming, the list, the legend, the table, the search ----
  var viewBox = document.getElementById('nested');
  var current = -1;
  function fit(holder, drawn) {
    var svg = holder.querySelector('svg.nested');
    var box = [0, 0, drawn.width, drawn.height];
    function apply() {
      svg.setAttribute('viewBox', box.map(num).join(' '));
      var w = Math.min(holder.clientWidth || drawn.width, drawn.width * 1.6);
      svg.style.width = w + 'px';
      svg.style.height = (w * drawn.height / drawn.width) + 'px';
    }
    apply();
    holder.zoom = function (factor) {
      var cx = box[0] + box[2] / 2, cy = box[1] + box[3] / 2;
      box[2] = Math.min(drawn.width, box[2] / factor); box[3] = Math.min(drawn.height, box[3] / factor);
      box[0] = Math.max(0, cx - box[2] / 2); box[1] = Math.max(0, cy - box[3] / 2);
      apply();
    };
    holder.reset = function () { box = [0, 0, drawn.width, drawn.height]; apply(); };
    var drag = null;
    svg.addEventListener('mousedown', function (e) { drag = [e.clientX, e.clientY, box[0], box[1]]; });
    window.addEventListener('mouseup', function () { drag = null; });
    svg.addEventListener('mousemove', function (e) {
      if (!drag || box[2] >= drawn.width) return;
      var scale = box[2] / svg.clientWidth;
      box[0] = Math.max(0, Math.min(drawn.width - box[2], drag[2] - (e.clientX - drag[0]) * scale));
      box[1] = Math.max(0, Math.min(drawn.height - box[3], drag[3] - (e.clientY - drag[1]) * scale));
      apply();
    });
    svg.addEventListener('wheel', function (e) {
      if (!e.ctrlKey && !e.metaKey) return;
      e.preventDefault();
      holder.zoom(e.deltaY < 0 ? 1.25 : 0.8);
    }, { passive: false });
  }
  function showFamily(fi, keepList) {
    if (fi < 0 || fi >= families.length) return;
    current = fi;
    var drawn = drawFamily(fi);
    viewBox.innerHTML = drawn.svg;
    fit(viewBox, drawn);
    document.getElementById('nested-title').textContent = 'Nested view: ' + families[fi].name;
    document.querySelectorAll('#families li').forEach(function (li) {
      li.classList.toggle('current', Number(li.getAttribute('data-family')) === fi);
    });
    legend(families[fi].domains);
    fillTable([fi]);
    if (!keepList) listFamilies(null);
  }
  function legend(list) {
    var ul = document.getElementById('domain-legend');
    ul.innerHTML = list.map(function (d) {
      return '<li data-domain="' + d + '" title="' + esc(domains[d].name) + '"><span class="swatch" style="background:' +
        colour(d) + '"></span>' + esc(domains[d].short) + '</li>';
    }).join('');
  }
  document.getElementById('domain-legend').addEventListener('click', function (e) {
    var li = e.target.closest('li[data-domain]');
    if (!li) return;
    var off = li.classList.toggle('off');
    document.querySelectorAll('svg [data-domain="' + li.getAttribute('data-domain') + '"]').forEach(function (el) {
      el.classList.toggle('hidden', off);
    });
  });
  function familyEvents(f) {
    var n = 0;
    f.domains.forEach(function (d) { domains[d].ev.forEach(function (e) { if (e >= 2) ++n; }); });
    f.genes.forEach(function (g) { genes[g].ev.forEach(function (e) { if (e === 2) ++n; }); });
    return n;
  }
  // The family list, all of it or only the families on one species.
  function listFamilies(speciesNode) {
    var ul = document.getElementById('families');
    var shown = families.map(function (f, i) { return i; }).filter(function (i) {
      return speciesNode === null || families[i].species[speciesNode];
    });
    document.getElementById('family-filter').textContent = speciesNode === null ? '' :
      'Families with a gene node on ' + species.label[speciesNode] + ' (' + shown.length + '); click the species tree\'s root to list all.';
    ul.innerHTML = shown.map(function (i) {
      var f = families[i];
      return '<li data-family="' + i + '"' + (i === current ? ' class="current"' : '') + '>' + esc(f.name) +
        ' <span class="figures">' + f.genes.length + (f.genes.length === 1 ? ' gene tree, ' : ' gene trees, ') +
        f.domains.length + (f.domains.length === 1 ? ' domain tree, ' : ' domain trees, ') + familyEvents(f) +
        ' duplications and transfers</span></li>';
    }).join('');
    return shown;
  }
  document.getElementById('families').addEventListener('click', function (e) {
    var li = e.target.closest('li[data-family]');
    if (li) showFamily(Number(li.getAttribute('data-family')), true);
  });
  var overview = document.querySelector('svg.species-tree');
  if (overview) {
    overview.addEventListener('click', function (e) {
      var el = e.target.closest('[data-index]');
      if (!el) return;
      var s = Number(el.getAttribute('data-index'));
      if (s === species.root) { listFamilies(null); return; }
      var shown = listFamilies(s);
      if (shown.length) showFamily(shown[0], true);
    });
  }
  document.getElementById('zoom-in').addEventListener('click', function () { if (viewBox.zoom) viewBox.zoom(1.5); });
  document.getElementById('zoom-out').addEventListener('click', function () { if (viewBox.zoom) viewBox.zoom(1 / 1.5); });
  document.getElementById('zoom-reset').addEventListener('click', function () { if (viewBox.reset) viewBox.reset(); });
  document.getElementById('inner-labels').addEventListener('change', function (e) {
    document.body.classList.toggle('inner-labels', e.target.checked);
  });

  // The event table: the shown family's rows, the event table file's
  // columns, domain trees first.
  var supported = document.querySelectorAll('table.events th').length > 11;
  function tableRows(list) {
    var rows = [];
    list.forEach(function (fi) {
      families[fi].domains.forEach(function (d) {
        var t = domains[d];
        for (var i = 0; i < t.n; ++i) {
          var p = t.pl[i], r = isTransfer(t.ev[i]) ? t.rcp[i] : null;
          rows.push([['domain', t.name, t.label[i], t.key[i], DOMAIN_TOKENS[t.ev[i]] || '',
            p ? genes[p.tree].label[p.node] : '', p ? genes[p.tree].name : '',
            r ? genes[r.tree].label[r.node] : '', r ? genes[r.tree].name : '', t.loss[i], 0,
            t.support ? t.support[i] : ''], d, i]);
        }
      });
    });
    list.forEach(function (fi) {
      families[fi].genes.forEach(function (g) {
        var t = genes[g];
        for (var i = 0; i < t.n; ++i) {
          var s = t.pl[i];
          rows.push([['gene', t.name, t.label[i], t.key[i], GENE_TOKENS[t.ev[i]] || '',
            s >= 0 ? species.label[s] : '', s >= 0 ? species.name : '', '', '', t.loss[i], t.lift[i],
            t.support ? t.support[i] : ''], g, i]);
        }
      });
    });
    return rows;
  }
  var tbody = document.querySelector('table.events tbody');
  function fillTable(list) {
    var rows = tableRows(list), width = supported ? 12 : 11;
    tbody.innerHTML = rows.map(function (r) {
      var cells = r[0].slice(0, width);
      return '<tr data-row="' + cells[0] + '" data-tree="' + r[1] + '" data-index="' + r[2] + '"><td>' +
        cells.map(esc).join('</td><td>') + '</td></tr>';
    }).join('');
    document.getElementById('table-scope').textContent = list.length === families.length ?
      'All ' + rows.length + ' rows.' : rows.length + ' rows of the family shown.';
    var heads = document.querySelectorAll('table.events th');
    heads.forEach(function (h) { h.removeAttribute('aria-sort'); });
  }
  document.getElementById('all-rows').addEventListener('click', function () {
    fillTable(families.map(function (f, i) { return i; }));
  });
  function isNumber(text) { return text !== '' && isFinite(Number(text)); }
  document.querySelectorAll('table.events').forEach(function (table) {
    var heads = Array.prototype.slice.call(table.tHead.rows[0].cells);
    heads.forEach(function (th, column) {
      th.addEventListener('click', function () {
        var rows = Array.prototype.slice.call(tbody.rows);
        var texts = rows.map(function (r) { return r.cells[column].textContent; });
        var numeric = texts.every(function (t) { return t === '' || isNumber(t); });
        var order = rows.map(function (r, i) { return i; });
        var direction = th.getAttribute('aria-sort') === 'ascending' ? -1 : 1;
        order.sort(function (a, b) {
          var x = texts[a], y = texts[b], c;
          if (numeric) {
            c = (x === '' ? -Infinity : Number(x)) - (y === '' ? -Infinity : Number(y));
            if (isNaN(c)) c = 0;
          } else {
            c = x === y ? 0 : (x < y ? -1 : 1);
          }
          return c * direction || a - b;
        });
        heads.forEach(function (h) { h.removeAttribute('aria-sort'); });
        th.setAttribute('aria-sort', direction === 1 ? 'ascending' : 'descending');
        var fragment = document.createDocumentFragment();
        order.forEach(function (i) { fragment.appendChild(rows[i]); });
        tbody.appendChild(fragment);
      });
    });
  });

  // The search box: leaves, gene trees and domain trees by name.
  var results = document.getElementById('search-results');
  var found = [];
  document.getElementById('search').addEventListener('input', function (e) {
    var text = e.target.value.trim().toLowerCase();
    found = [];
    function add(kind, name, fi, selector) {
      if (found.length < 40 && name.toLowerCase().indexOf(text) >= 0) found.push([kind, name, fi, selector]);
    }
    if (text) {
      genes.forEach(function (g, gi) {
        add('gene tree', g.short === g.name ? g.name : g.short + ' (' + g.name + ')', familyOfGene[gi], null);
        for (var i = 0; i < g.n; ++i) {
          if (g.leaf[i]) add('gene leaf', g.label[i] + ' ' + g.short, familyOfGene[gi],
            '[data-level="gene"][data-tree="' + gi + '"][data-index="' + i + '"]');
        }
      });
      domains.forEach(function (d, di) {
        add('domain tree', d.short === d.name ? d.name : d.short + ' (' + d.name + ')', familyOfDomain[di], null);
        for (var i = 0; i < d.n; ++i) {
          if (d.leaf[i]) add('domain leaf', d.label[i] + ' ' + d.short, familyOfDomain[di],
            '[data-level="domain"][data-tree="' + di + '"][data-index="' + i + '"]');
        }
      });
      for (var s = 0; s < species.n; ++s) {
        if (species.leaf[s]) add('species', species.label[s], -1 - s, null);
      }
    }
    results.innerHTML = found.map(function (f, k) {
      return '<li data-found="' + k + '"><span class="figures">' + f[0] + '</span> ' + esc(f[1]) + '</li>';
    }).join('') + (text && !found.length ? '<li>nothing found</li>' : '');
  });
  results.addEventListener('click', function (e) {
    var li = e.target.closest('li[data-found]');
    if (!li) return;
    var f = found[Number(li.getAttribute('data-found'))];
    if (f[2] < 0) {
      var shown = listFamilies(-1 - f[2]);
      if (shown.length) showFamily(shown[0], true);
      return;
    }
    showFamily(f[2], false);
    var el = f[3] && viewBox.querySelector(f[3]);
    if (el) {
      el.classList.add('found');
      el.scrollIntoView({ block: 'center' });
    }
    viewBox.scrollIntoView();
  });

  function hoverText(el) {
    for (var c = el.firstElementChild; c; c = c.nextElementSibling) {
      if (c.tagName.toLowerCase() === 'title') return c.textContent;
    }
    return el.getAttribute('data-label') || '';
  }
  function show(event) {
    var el = event.target.closest ? event.target.closest('.node, .transfer, .loss') : null;
    if (el) info.textContent = hoverText(el);
  }
  document.addEventListener('mouseover', show);
  document.addEventListener('click', show);

  listFamilies(null);
  if (location.hash === '#all') {
    var all = document.getElementById('all-families');
    all.innerHTML = families.map(function (f, i) {
      return '<div class="view" data-family="' + i + '">' + drawFamily(i).svg + '</div>';
    }).join('');
    legend(domains.map(function (d, i) { return i; }));
    fillTable(families.map(function (f, i) { return i; }));
  } else if (families.length) {
    var first = 0;
    while (first < families.length && families[first].nodes > 4000) ++first;
    if (first < families.length) showFamily(first, true);
    else document.getElementById('nested-title').textContent = 'Nested view: click a family to draw it';
  }
  window.trirecPage = { families: families.length, show: showFamily, draw: drawFamily };
  root.setAttribute('data-render-ms', String(Math.round(performance.now())));
  root.setAttribute('data-trirec-script', 'ok');
})();
//]]>)js";

}  // namespace trirec
