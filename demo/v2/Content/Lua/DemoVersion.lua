-- What one content version of the sample game says on screen: its title and the chat lines (rich
-- text markup, docs/richtext.md). This is version 2 of the content: a new title and a new chat
-- line; its bundles bring the festival banner and news text.

return {
  version = 2,
  title = "Halvorn sample game · Version 2",
  chat = {
    '<richText color="255,200,90">[Guild]</richText> Mira: raid at nine! '
      .. '<richText color="110,190,255" linkId="1" linkContext="raid" underLineColor="110,190,255">Join the raid</richText>',
    '<richText color="140,230,140">[世界]</richText> 小明：大家好！今晚一起打副本吧',
    '<richText color="200,160,255">[Trade]</richText> Orin: selling a dragon scale, 500 gold',
    '<richText color="255,170,60">[Event]</richText> Autumn festival: double points on Play!',
    '<richText color="255,120,120">[System]</richText> Welcome! Press Play to earn points.',
  },
}
