local t = require("support")

local cases = {
  {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
  {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\0\255\1", "AP8B"},
}
for _, c in ipairs(cases) do
  t.eq(crypt.base64encode(c[1]), c[2], "encode " .. c[2])
  t.eq(crypt.base64decode(c[2]), c[1], "decode " .. c[2])
end
t.eq(crypt.base64decode("Zm9v\nYmFy"), "foobar", "white space is skipped")
t.eq(crypt.base64decode("Zm9vYg"), "foob", "padding is optional")
local v, err = crypt.base64decode("Zm9v!")
t.eq(v, nil, "invalid base64")
assert(err:find("invalid"), err)
t.eq(crypt.base64decode("Z"), nil, "a lone character is not base64")

t.eq(crypt.hexencode("\0\15\255"), "000fff", "hex encode")
t.eq(crypt.hexdecode("000FfF"), "\0\15\255", "hex decode")
t.eq(crypt.hexdecode("abc"), nil, "odd length")
t.eq(crypt.hexdecode("zz"), nil, "not hex")

t.eq(crypt.hexencode(crypt.sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d", "sha1")
t.eq(#crypt.sha1(""), 20, "sha1 length")
-- RFC 2202 test cases 1 and 2.
t.eq(crypt.hexencode(crypt.hmac_sha1(string.rep("\11", 20), "Hi There")),
     "b617318655057264e28bc0b6fb378c8ef146be00", "hmac-sha1 case 1")
t.eq(crypt.hexencode(crypt.hmac_sha1("Jefe", "what do ya want for nothing?")),
     "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79", "hmac-sha1 case 2")
