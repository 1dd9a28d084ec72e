#!/usr/bin/perl
# reference_census.pl utf-8|windows-1251|as-is <FILE
# Prints "eng rus znak mathz probel" of standard input, counted without
# RUS/ENG's code, as a check of its counts: the text is decoded (not for
# as-is), every line break (CR LF, CR, LF, U+2028, U+2029) becomes CR LF,
# characters are composed (NFC), encoded in Windows-1251 with "?" for what
# has no form there, and the bytes are counted in the five classes.
# Meant for blocks of a few MiB; ill-formed input ends it with an error.
use strict;
use warnings;
use Encode qw(decode encode);
use Unicode::Normalize qw(NFC);

my $mode = shift // die "usage: reference_census.pl utf-8|windows-1251|as-is <FILE\n";
binmode STDIN;
my $bytes = do { local $/; <STDIN> } // '';
if ($mode ne 'as-is') {
  my $text = decode($mode eq 'utf-8' ? 'UTF-8' : 'cp1251', $bytes, Encode::FB_CROAK);
  $text =~ s/\r\n|[\r\n\x{2028}\x{2029}]/\r\n/g;
  $bytes = encode('cp1251', NFC($text), sub { '?' });
}
my $eng = () = $bytes =~ /[A-Za-z]/g;
my $rus = () = $bytes =~ /[\xC0-\xFF]/g;
my $mathz = () = $bytes =~ m{[0-9+^\-/*()\\]}g;
my $probel = () = $bytes =~ /[\x00-\x20]/g;
my $znak = length($bytes) - $eng - $rus - $mathz - $probel;
print "$eng $rus $znak $mathz $probel\n";
