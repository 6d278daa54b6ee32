#!/usr/bin/perl
# Writes a tree of 50 x 50 folders holding 20 files each (50,000 files) of 1 to
# 16 KiB of pseudo-random bytes, the same for every run (fixed seed). Other
# shapes and a smaller largest size (in KiB, at least 1) may be given.
use strict;
use warnings;

my ($root, $top, $sub, $files, $largest) = @ARGV;
die "usage: make-tree.pl ROOT [TOP SUB FILES [LARGEST-KIB]]\n" unless defined $root;
$top //= 50;
$sub //= 50;
$files //= 20;
$largest //= 16;
my $seed = 20261212;
sub next_random { $seed = ($seed * 1103515245 + 12345) % 2147483648; return $seed; }

mkdir $root or die "$root: $!\n";
my $block = join '', map { chr(next_random() % 256) } 1 .. 65536;
for my $t (0 .. $top - 1) {
    my $dt = sprintf "%s/d%02d", $root, $t;
    mkdir $dt or die "$dt: $!\n";
    for my $s (0 .. $sub - 1) {
        my $ds = sprintf "%s/s%02d", $dt, $s;
        mkdir $ds or die "$ds: $!\n";
        for my $f (0 .. $files - 1) {
            my $size = 1024 + next_random() % (($largest - 1) * 1024 + 1);
            my $offset = next_random() % (65536 - $size);
            open my $out, '>:raw', sprintf("%s/f%02d.bin", $ds, $f) or die "$!\n";
            print $out substr($block, $offset, $size);
            close $out or die "$!\n";
        }
    }
}
