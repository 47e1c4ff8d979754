// The page of a measured build (written as page.js): one that places every
// card the measure's card script registered, when it registered any.
(function () {
  if (__measureCards === 0) return;
  var page = createPage('Measure').setId('p00000000000000000000000');
  for (var i = 0; i < __measureCards; i++) page.addFullWidthCard(i);
  registerPage(page.build());
}());
