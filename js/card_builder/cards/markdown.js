// The small Markdown subset of text cards, parsed into the blocks of the
// server's rich-text editor: headers, separators, block quotes, bulleted and
// numbered list items and plain paragraphs, with bold, italic, struck-out
// and code spans and {{cardId}} / {{cardId:text}} embeds of other cards.
// Offsets and lengths count UTF-16 code units, as string lengths do here.

  // A block of the body with nothing styled yet.
  function _textBlock(text, type, depth) {
    return {
      text: text === undefined || text === null ? '' : String(text),
      type: type,
      depth: depth || 0,
      inlineStyleRanges: [],
      entityRanges: [],
      data: {}
    };
  }

  var _MD_BLANK = /^\s*$/;
  var _MD_HEADER = /^(#{1,6})\s+([\s\S]+)$/;
  var _MD_SEPARATOR = /^(?:-{3,}|\*{3,}|_{3,})\s*$/;
  var _MD_QUOTE = /^> ?/;
  var _MD_BULLET = /^(\s*)[-*+]\s+([\s\S]+)$/;
  var _MD_NUMBERED = /^(\s*)\d+\.\s+([\s\S]+)$/;

  var _MD_EMBED = /\{\{([A-Za-z0-9]{24})(?::([^}]*))?\}\}/g;
  // In order of precedence when two start at the same place.
  var _MD_STYLES = [
    { pattern: /\*\*\*([\s\S]+?)\*\*\*/g, styles: ['BOLD', 'ITALIC'] },
    { pattern: /\*\*([\s\S]+?)\*\*/g, styles: ['BOLD'] },
    { pattern: /\*([\s\S]+?)\*/g, styles: ['ITALIC'] },
    { pattern: /~~([\s\S]+?)~~/g, styles: ['STRIKETHROUGH'] },
    { pattern: /`([\s\S]+?)`/g, styles: ['CODE'] }
  ];

  // Appends `text` to the block with one range per style over it.
  function _appendStyled(block, text, styles) {
    for (var i = 0; i < styles.length; i++) {
      block.inlineStyleRanges.push({ offset: block.text.length, length: text.length, style: styles[i] });
    }
    block.text += text;
  }

  // Appends a piece of text without embeds, its style markers resolved:
  // from the current place the earliest match wins, the earlier pattern at
  // equal places; the styled text is not parsed again.
  function _appendStyledSpans(block, text) {
    var pos = 0;
    while (pos < text.length) {
      var best = null;
      var bestStyles = null;
      for (var i = 0; i < _MD_STYLES.length; i++) {
        var re = _MD_STYLES[i].pattern;
        re.lastIndex = pos;
        var m = re.exec(text);
        if (m !== null && (best === null || m.index < best.index)) {
          best = m;
          bestStyles = _MD_STYLES[i].styles;
        }
      }
      if (best === null) break;
      block.text += text.substring(pos, best.index);
      _appendStyled(block, best[1], bestStyles);
      pos = best.index + best[0].length;
    }
    block.text += text.substring(pos);
  }

  // Appends one line of inline Markdown to the block; `embed(block, cardId,
  // display)` appends each card embed.
  function _appendInline(block, line, embed) {
    var pos = 0;
    var m;
    _MD_EMBED.lastIndex = 0;
    while ((m = _MD_EMBED.exec(line)) !== null) {
      _appendStyledSpans(block, line.substring(pos, m.index));
      embed(block, m[1], m[2]);
      pos = m.index + m[0].length;
    }
    _appendStyledSpans(block, line.substring(pos));
  }

  // The blocks of a Markdown text, line by line; the first rule that
  // matches a line decides.
  function _markdownBlocks(md, embed) {
    var lines = String(md).split('\n');
    var blocks = [];
    var i = 0;
    while (i < lines.length) {
      var line = lines[i];
      i++;
      var m;
      if (_MD_BLANK.test(line)) continue;
      if ((m = _MD_HEADER.exec(line)) !== null) {
        blocks.push(_textBlock(m[2], 'header-' + m[1].length));
      } else if (_MD_SEPARATOR.test(line)) {
        blocks.push(_textBlock('', 'unstyled'));
      } else if (_MD_QUOTE.test(line)) {
        var parts = [line.replace(_MD_QUOTE, '')];
        while (i < lines.length && lines[i].charAt(0) === '>') {
          parts.push(lines[i].replace(_MD_QUOTE, ''));
          i++;
        }
        blocks.push(_textBlock(parts.join('\n'), 'blockquote'));
      } else if ((m = _MD_BULLET.exec(line)) !== null) {
        blocks.push(_inlineBlock(m[2], 'unordered-list-item', Math.floor(m[1].length / 2), embed));
      } else if ((m = _MD_NUMBERED.exec(line)) !== null) {
        blocks.push(_inlineBlock(m[2], 'ordered-list-item', Math.floor(m[1].length / 3), embed));
      } else {
        blocks.push(_inlineBlock(line, 'unstyled', 0, embed));
      }
    }
    return blocks;
  }

  function _inlineBlock(text, type, depth, embed) {
    var block = _textBlock('', type, depth);
    _appendInline(block, text, embed);
    return block;
  }
