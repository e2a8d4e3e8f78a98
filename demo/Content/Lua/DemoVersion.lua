-- What one content version of the sample game says on screen: its title and the chat lines (rich
-- text markup, docs/richtext.md). Version 2 of the content replaces this file (demo/v2), and its
-- bundles bring a new banner and news text; together they make the update visible.

return {
  version = 1,
  title = "Halvorn sample game",
  chat = {
    '<richText color="255,200,90">[Guild]</richText> Mira: raid at nine! '
      .. '<richText color="110,190,255" linkId="1" linkContext="raid" underLineColor="110,190,255">Join the raid</richText>',
    '<richText color="140,230,140">[世界]</richText> 小明：大家好！今晚一起打副本吧',
    '<richText color="200,160,255">[Trade]</richText> Orin: selling a dragon scale, 500 gold',
    '<richText color="255,120,120">[System]</richText> Welcome! Press Play to earn points.',
  },
}
